add_executable(bench_registrations bench_registrations.cpp)
target_link_libraries(bench_registrations PRIVATE pyralo_registrations benchmark::benchmark)

# One export per process, for hyperfine and /usr/bin/time (export_side_by_side.sh).
if(TARGET pyralo_xls)
  add_executable(export_year export_year.cpp YearLongRegistration.h)
  target_link_libraries(export_year PRIVATE pyralo_registrations pyralo_xls Qt6::Core)
endif()
