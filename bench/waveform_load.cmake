# A stopped one-hour take shown in the recorder's waveform display: from the take's file to the
# display's item filled (and, in the live program, to the first frame with the whole take).
add_executable(waveform_load_bench ${CMAKE_CURRENT_LIST_DIR}/waveform_load_bench.cpp)
target_link_libraries(waveform_load_bench PRIVATE vocamo_app vocamo_test_support benchmark::benchmark
  benchmark::benchmark_main)
