# Loading a tagged MP3 and FLAC into the common tag list, against TagLib's FileRef and PropertyMap.
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
add_executable(tags_frontend_bench ${CMAKE_CURRENT_LIST_DIR}/tags_frontend_bench.cpp)
target_link_libraries(tags_frontend_bench PRIVATE vocamo_tags vocamo_test_support PkgConfig::TAGLIB benchmark::benchmark)
