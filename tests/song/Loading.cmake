# Song loading tests: formats, loudness (against libebur128), resampling.
pkg_check_modules (VN_SONG_LOADING_TEST_PEERS REQUIRED IMPORTED_TARGET
    libebur128 libavformat libavcodec libavutil)

list (APPEND song_test_sources
    LoadingTests.cpp
    SongTests.cpp
    LoudnessTests.cpp
    ResamplingTests.cpp)
list (APPEND song_test_deps PkgConfig::VN_SONG_LOADING_TEST_PEERS)
