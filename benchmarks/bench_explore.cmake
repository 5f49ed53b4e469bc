# Data explorer: time to the first plot of a year of one-minute data, and the
# replot after a zoom or pan (decimation included); four years opened from a file
# and a mouse-wheel step on them.
if(TARGET pyralo_explore)
  add_executable(bench_explore bench_explore.cpp ExplorerFixture.h)
  target_link_libraries(bench_explore PRIVATE pyralo_explore benchmark::benchmark)
  # One explorer per process, for peak memory (explore_open.sh).
  add_executable(explore_open explore_open.cpp ExplorerFixture.h)
  target_link_libraries(explore_open PRIVATE pyralo_explore)
endif()
