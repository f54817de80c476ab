# The spectrum display: one frame's line built from 2048 FFT values.
add_executable(lumivane_bench ${CMAKE_CURRENT_LIST_DIR}/lumivane_bench.cpp)
target_include_directories(lumivane_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(lumivane_bench PRIVATE vocamo_lumivane_core vocamo_base benchmark::benchmark benchmark::benchmark_main)
