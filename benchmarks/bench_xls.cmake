add_executable(bench_xls bench_xls.cpp)
target_link_libraries(bench_xls PRIVATE pyralo_xls benchmark::benchmark benchmark::benchmark_main)
