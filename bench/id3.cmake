# ID3 tag library: reading the ID3v2 tag of MP3 files, against TagLib.
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
add_executable(id3_bench ${CMAKE_CURRENT_LIST_DIR}/id3_bench.cpp)
target_link_libraries(id3_bench PRIVATE vocamo_id3 vocamo_test_support benchmark::benchmark PkgConfig::TAGLIB)

# Tag and audio properties of MP3, WAV and AIFF files against TagLib; saves that fit the padding.
add_executable(id3_container_bench ${CMAKE_CURRENT_LIST_DIR}/id3_container_bench.cpp)
target_link_libraries(id3_container_bench PRIVATE vocamo_id3 vocamo_test_support benchmark::benchmark PkgConfig::TAGLIB)
