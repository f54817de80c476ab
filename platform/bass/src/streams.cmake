# Core, streams, playback, channel data: sources, dependencies and tests.
pkg_check_modules(BASS_PLAY REQUIRED IMPORTED_TARGET
  sdl2 sndfile libmpg123 vorbisfile opusfile libavformat libavcodec libavutil libswresample kissfft-float)
find_package(Threads REQUIRED)

target_sources(vocamo_bass PRIVATE
  src/core/error.cpp
  src/core/handles.cpp
  src/core/format.cpp
  src/core/channel.cpp
  src/core/fft.cpp
  src/api_channel.cpp
  src/library.cpp
  src/output/output.cpp
  src/output/syncs.cpp
  src/streams/source.cpp
  src/streams/decoders.cpp
  src/streams/decoder_sndfile.cpp
  src/streams/decoder_mpg123.cpp
  src/streams/decoder_vorbis.cpp
  src/streams/ogg_pages.cpp
  src/streams/decoder_opus.cpp
  src/streams/decoder_ffmpeg.cpp
  src/streams/stream.cpp
  src/streams/file_stream.cpp)
target_link_libraries(vocamo_bass PRIVATE PkgConfig::BASS_PLAY vocamo_base Threads::Threads)
# The static libraries inside (base layer, ASF) stay private to the layer: only bass.h is exported.
target_link_options(vocamo_bass PRIVATE -Wl,--exclude-libs,ALL)

vocamo_test(bass_core_test
  SOURCES tests/core_test.cpp src/core/error.cpp src/core/handles.cpp src/core/format.cpp src/core/fft.cpp
  LIBS PkgConfig::BASS_PLAY)
target_include_directories(bass_core_test PRIVATE include src)

vocamo_test(bass_stream_test
  SOURCES tests/stream_test.cpp
  LIBS vocamo_bass vocamo_test_support)
# The FFmpeg back end is also tried on its own, so its sources are built in.
vocamo_test(bass_crafted_test
  SOURCES tests/crafted_test.cpp src/streams/decoder_ffmpeg.cpp src/streams/source.cpp
  LIBS vocamo_bass vocamo_test_support PkgConfig::BASS_PLAY)
target_include_directories(bass_crafted_test PRIVATE include src)
vocamo_test(bass_playback_test
  SOURCES tests/playback_test.cpp
  LIBS vocamo_bass vocamo_test_support)
vocamo_test(bass_threads_test
  SOURCES tests/threads_test.cpp
  LIBS vocamo_bass vocamo_test_support LABELS tsan)
vocamo_fuzzer(bass_decode_fuzzer
  SOURCES fuzz/decode_fuzzer.cpp
  LIBS vocamo_bass
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds
  MAX_LEN 24576)
