# Speed and key: the stretch engine, its transform and the whole-song render.
set (vn_stretch_sources
    ${CMAKE_CURRENT_LIST_DIR}/StretchFft.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StretchEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpeedKeyRender.cpp
    CACHE INTERNAL "Sources of the stretch engine and the speed-and-key render")

target_sources (vn_song PRIVATE
    ${vn_stretch_sources}
    ${CMAKE_CURRENT_LIST_DIR}/StretchFft.h
    ${CMAKE_CURRENT_LIST_DIR}/StretchEngine.h
    ${CMAKE_CURRENT_LIST_DIR}/SpeedKeyRender.h)

# The inner loops want full optimisation and vectorising in every build that
# is optimised at all.
set_source_files_properties (${vn_stretch_sources} PROPERTIES
    COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
