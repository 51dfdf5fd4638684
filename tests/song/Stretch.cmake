# Speed and key: transform, stretch engine and the whole-song render.
list (APPEND song_test_sources
    ${CMAKE_CURRENT_LIST_DIR}/StretchFftTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpeedKeyRenderTests.cpp)

# One long render under AddressSanitizer, without sanitising the whole build:
# the stretch sources are compiled again, instrumented, into a small program
# of their own. Their symbols come from these objects, so the song library
# only contributes what they call (makeSong).
if (NOT TARGET song_stretch_asan_tests)
    add_executable (song_stretch_asan_tests
        ${vn_stretch_sources}
        ${CMAKE_CURRENT_LIST_DIR}/StretchAsanTests.cpp)
    target_compile_options (song_stretch_asan_tests PRIVATE -fsanitize=address -fno-omit-frame-pointer -O2)
    target_link_options (song_stretch_asan_tests PRIVATE -fsanitize=address)
    target_link_libraries (song_stretch_asan_tests PRIVATE vn::song GTest::gtest_main vn_warnings)
    gtest_discover_tests (song_stretch_asan_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS song TIMEOUT 600)
endif()
