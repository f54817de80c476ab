# Cutting the middle third of a 317 MB WAV and of a one-hour MP3: the program's cut run as its own
# process (ranges_cut) against cp of the remaining bytes, sox trim and ffmpeg -c copy.
add_executable(ranges_cut ${CMAKE_CURRENT_LIST_DIR}/ranges_cut.cpp)
target_link_libraries(ranges_cut PRIVATE vocamo_app)
add_dependencies(ranges_cut Framwise)
target_compile_definitions(ranges_cut PRIVATE FRAMWISE_FOLDER="$<TARGET_FILE_DIR:Framwise>")

add_executable(ranges_bench ${CMAKE_CURRENT_LIST_DIR}/ranges_bench.cpp)
target_link_libraries(ranges_bench PRIVATE vocamo_test_support benchmark::benchmark)
add_dependencies(ranges_bench ranges_cut)
target_compile_definitions(ranges_bench PRIVATE RANGES_CUT="$<TARGET_FILE:ranges_cut>")
