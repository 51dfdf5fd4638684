# Speed and key: transform, stretch engine and the whole-song render.
list (APPEND song_test_sources
    ${CMAKE_CURRENT_LIST_DIR}/StretchFftTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpeedKeyRenderTests.cpp)
