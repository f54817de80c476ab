# Recording devices, capture and encoders: sources, dependencies and tests.
pkg_check_modules(BASS_REC REQUIRED IMPORTED_TARGET sdl2 sndfile libopusenc opus libavformat libavcodec libavutil)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)

target_sources(vocamo_bass PRIVATE
  src/recording/devices.cpp
  src/recording/record_channel.cpp
  src/recording/sources.cpp
  src/encoders/args.cpp
  src/encoders/encode_api.cpp
  src/encoders/feed_encoder.cpp
  src/encoders/mp3_encoder.cpp
  src/encoders/opus_encoder.cpp
  src/encoders/options.cpp
  src/encoders/output_file.cpp
  src/encoders/process_encoder.cpp
  src/encoders/sndfile_encoder.cpp
  src/encoders/wma_encoder.cpp)
target_include_directories(vocamo_bass PRIVATE ${MP3LAME_INCLUDE_DIR})
target_link_libraries(vocamo_bass PRIVATE PkgConfig::BASS_REC ${MP3LAME_LIBRARY} vocamo_asf vocamo_base vocamo_pump Threads::Threads)

vocamo_test(bass_encoders_test
  SOURCES tests/encoders_test.cpp
  LIBS vocamo_bass vocamo_test_support)
vocamo_test(bass_capture_test
  SOURCES tests/capture_test.cpp
  LIBS vocamo_bass vocamo_test_support)
vocamo_test(bass_wma_test
  SOURCES tests/wma_test.cpp
  LIBS vocamo_bass vocamo_asf vocamo_test_support)
vocamo_fuzzer(bass_split_fuzzer
  SOURCES fuzz/split_fuzzer.cpp
  LIBS vocamo_bass)
