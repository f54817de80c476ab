# The recording library: capture cost (in this process, and as a process of its own through a
# private sound server against parecord) and conversion through an external encoder.
add_executable(capture_run ${CMAKE_CURRENT_LIST_DIR}/capture_run.cpp)
target_link_libraries(capture_run PRIVATE Capturo vocamo_bass vocamo_test_support)

add_executable(capturo_bench capturo_bench.cpp)
target_link_libraries(capturo_bench PRIVATE Capturo vocamo_bass vocamo_test_support benchmark::benchmark)
add_dependencies(capturo_bench capture_run)
target_compile_definitions(capturo_bench PRIVATE CAPTURE_RUN="$<TARGET_FILE:capture_run>")
