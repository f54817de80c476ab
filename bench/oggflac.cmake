# Reading Opus and FLAC comments, against TagLib reading the same files.
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
add_executable(oggflac_bench ${CMAKE_CURRENT_LIST_DIR}/oggflac_bench.cpp)
target_link_libraries(oggflac_bench PRIVATE vocamo_ogg vocamo_flac vocamo_test_support PkgConfig::TAGLIB benchmark::benchmark)
