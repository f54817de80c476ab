# Cutting the middle third of a 317 MB WAV and of a one-hour MP3: the program's cut run as its own
# process (ranges_cut) against cp of the remaining bytes, sox trim and ffmpeg -c copy. The
# manager's open, cut and Save of ten seconds (manager_save_run) against ffmpeg -c copy and sox trim.
add_executable(ranges_cut ${CMAKE_CURRENT_LIST_DIR}/ranges_cut.cpp)
target_link_libraries(ranges_cut PRIVATE vocamo_app)
add_dependencies(ranges_cut Framwise)
target_compile_definitions(ranges_cut PRIVATE FRAMWISE_FOLDER="$<TARGET_FILE_DIR:Framwise>")

add_executable(manager_save_run ${CMAKE_CURRENT_LIST_DIR}/manager_save_run.cpp)
target_link_libraries(manager_save_run PRIVATE vocamo_app)
add_dependencies(manager_save_run Framwise)
target_compile_definitions(manager_save_run PRIVATE FRAMWISE_FOLDER="$<TARGET_FILE_DIR:Framwise>")

add_executable(ranges_bench ${CMAKE_CURRENT_LIST_DIR}/ranges_bench.cpp)
target_link_libraries(ranges_bench PRIVATE vocamo_test_support benchmark::benchmark)
add_dependencies(ranges_bench ranges_cut manager_save_run)
target_compile_definitions(ranges_bench PRIVATE RANGES_CUT="$<TARGET_FILE:ranges_cut>"
  MANAGER_SAVE_RUN="$<TARGET_FILE:manager_save_run>")
