# Saving a recording: the program's MP3 and Opus routes on a one-hour recording, against lame
# and opusenc run alone on the same WAV.
add_executable(save_bench ${CMAKE_CURRENT_LIST_DIR}/save_bench.cpp)
target_link_libraries(save_bench PRIVATE vocamo_app vocamo_test_support benchmark::benchmark)
