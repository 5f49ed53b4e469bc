# Data explorer: time to the first plot of a year of one-minute data, and the
# replot after a zoom or pan (decimation included).
if(TARGET pyralo_explore)
  add_executable(bench_explore bench_explore.cpp)
  target_link_libraries(bench_explore PRIVATE pyralo_explore benchmark::benchmark)
endif()
