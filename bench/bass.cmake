# The audio layer benchmark.
add_executable(bass_bench bass_bench.cpp)
target_link_libraries(bass_bench PRIVATE vocamo_bass benchmark::benchmark)
