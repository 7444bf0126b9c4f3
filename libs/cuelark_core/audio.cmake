# The audio engine: its thread, the channel pair, and the facades over the output (SDL2) and
# the decoders (libsndfile for WAV, libmpg123 for MP3, libsoxr for rate conversion).
pkg_check_modules(CUELARK_AUDIO REQUIRED IMPORTED_TARGET sdl2 sndfile libmpg123 soxr)

target_sources(cuelark_core PRIVATE
  src/audio_engine.cpp
  src/audio_thread.cpp
  src/audio_session.cpp
  src/audio/buffered_reader.cpp
  src/audio/decoder.cpp
  src/audio/wav_decoder.cpp
  src/audio/mp3_decoder.cpp
  src/audio/sound.cpp
  src/audio/mixer.cpp
  src/audio/output.cpp
  src/audio/sdl_output.cpp
)
target_include_directories(cuelark_core PRIVATE src)
target_link_libraries(cuelark_core PRIVATE PkgConfig::CUELARK_AUDIO Threads::Threads)

# The facades, for the tests and benchmarks that drive them directly.
add_library(cuelark_audio_internals INTERFACE)
target_include_directories(cuelark_audio_internals INTERFACE src)
target_link_libraries(cuelark_audio_internals INTERFACE cuelark_core)

if(CUELARK_TESTS)
  add_library(cuelark_audio_fixtures STATIC tests/audio_fixtures.cpp)
  target_include_directories(cuelark_audio_fixtures PUBLIC tests)
  target_link_libraries(cuelark_audio_fixtures
    PUBLIC cuelark_core cuelark_testing PkgConfig::CUELARK_AUDIO Threads::Threads
    PRIVATE cuelark_options)

  cuelark_add_test(NAME cuelark_channel_test SOURCES tests/channel_test.cpp
    LIBS cuelark_core Threads::Threads LABELS tsan)
  cuelark_add_test(NAME cuelark_audio_decoder_test SOURCES tests/audio_decoder_test.cpp
    LIBS cuelark_audio_internals cuelark_audio_fixtures)
  # The playback queues on the disk driver, the test's thread owning them.
  cuelark_add_test(NAME cuelark_audio_mixer_test SOURCES tests/audio_mixer_test.cpp
    LIBS cuelark_audio_internals cuelark_audio_fixtures LABELS tsan)
  # The real audio thread on SDL's disk driver: the written samples show what played.
  cuelark_add_test(NAME cuelark_audio_engine_test SOURCES tests/audio_engine_test.cpp
    LIBS cuelark_audio_internals cuelark_audio_fixtures LABELS tsan)
endif()
if(CUELARK_TESTS)
  cuelark_add_test(NAME cuelark_audio_no_device_test SOURCES tests/audio_no_device_test.cpp
    LIBS cuelark_audio_fixtures ENV SDL_AUDIODRIVER=nosuch LABELS tsan)
endif()
