# The waveform display: the geometry of a one-hour stereo recording at the default budget.
add_executable(wavoria_bench ${CMAKE_CURRENT_LIST_DIR}/wavoria_bench.cpp)
target_link_libraries(wavoria_bench PRIVATE vocamo_wavoria_core vocamo_render_fake benchmark::benchmark
  benchmark::benchmark_main)

# One frame of that recording drawn by Mesa's llvmpipe (run under Xvfb by tools/bench.sh).
add_executable(wavoria_gl_bench ${CMAKE_CURRENT_LIST_DIR}/wavoria_gl_bench.cpp)
target_link_libraries(wavoria_gl_bench PRIVATE vocamo_wavoria benchmark::benchmark)
