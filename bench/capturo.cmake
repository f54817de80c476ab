# The recording library: capture cost and conversion through an external encoder.
add_executable(capturo_bench capturo_bench.cpp)
target_link_libraries(capturo_bench PRIVATE Capturo vocamo_bass vocamo_test_support benchmark::benchmark)
