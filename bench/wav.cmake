# WAV tags: reading INFO and bext against TagLib; a save into a 317 MB WAV against cp.
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
add_executable(wav_bench ${CMAKE_CURRENT_LIST_DIR}/wav_bench.cpp)
target_link_libraries(wav_bench PRIVATE vocamo_wav vocamo_test_support benchmark::benchmark PkgConfig::TAGLIB)
