# Loading the tags of every file of a mixed folder (MP3, FLAC, Opus, M4A, WAV, WMA) through the
# common tag set, against TagLib's FileRef and mutagen's File on the same folder.
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
add_library(tags_folder_load_lib STATIC ${CMAKE_CURRENT_LIST_DIR}/tags_folder_load.cpp)
target_link_libraries(tags_folder_load_lib PUBLIC vocamo_tags PkgConfig::TAGLIB)
add_executable(tags_folder_load ${CMAKE_CURRENT_LIST_DIR}/tags_folder_main.cpp)
target_link_libraries(tags_folder_load PRIVATE tags_folder_load_lib)
add_executable(tags_folder_bench ${CMAKE_CURRENT_LIST_DIR}/tags_folder_bench.cpp)
target_link_libraries(tags_folder_bench PRIVATE tags_folder_load_lib vocamo_test_support benchmark::benchmark)
add_dependencies(tags_folder_bench tags_folder_load)
target_compile_definitions(tags_folder_bench PRIVATE TAGS_FOLDER_LOAD="$<TARGET_FILE:tags_folder_load>")
