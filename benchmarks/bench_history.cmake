# The HISTORY window on 10,000 events of one instrument, from the records file
# to the first painted frame, beside the same rows in a plain QTableWidget and
# printed by sqlite3.
if(TARGET pyralo_records_ui)
  add_executable(bench_history bench_history.cpp)
  target_link_libraries(bench_history PRIVATE pyralo_records_ui benchmark::benchmark)
endif()
