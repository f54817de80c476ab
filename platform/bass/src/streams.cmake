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
  src/api_channel.cpp)
target_link_libraries(vocamo_bass PRIVATE PkgConfig::BASS_PLAY vocamo_base Threads::Threads)

vocamo_test(bass_core_test
  SOURCES tests/core_test.cpp src/core/error.cpp src/core/handles.cpp src/core/format.cpp src/core/fft.cpp
  LIBS PkgConfig::BASS_PLAY)
target_include_directories(bass_core_test PRIVATE include src)
