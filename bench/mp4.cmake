# Reading the items of M4A files, against TagLib reading the same files in the same process.
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
add_executable(mp4_bench ${CMAKE_CURRENT_LIST_DIR}/mp4_bench.cpp)
target_link_libraries(mp4_bench PRIVATE vocamo_tags_mp4 vocamo_test_support PkgConfig::TAGLIB benchmark::benchmark)
