pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
add_executable(id3_bench id3_bench.cpp)
target_link_libraries(id3_bench PRIVATE vocamo_id3 benchmark::benchmark PkgConfig::TAGLIB)
