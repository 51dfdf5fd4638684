# JUCE compiled once.
#
# JUCE's module targets are INTERFACE libraries, so every target linking them
# would compile all the module sources again. Instead one static library,
# vn_juce, links them PRIVATE and re-exports their include paths and
# definitions; everything else links vn_juce. All JUCE settings live on the
# vn_juce_config INTERFACE target so the app, tests and benches agree on them.

pkg_check_modules (VN_CODECS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)
pkg_check_modules (VN_LINUX REQUIRED IMPORTED_TARGET
    alsa jack freetype2 fontconfig x11 xext xrandr xinerama xcursor)

add_library (vn_juce_config INTERFACE)
target_compile_definitions (vn_juce_config INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_JACK_CLIENT_NAME="Vantrelo"
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_AU=0
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=1
    JUCE_USE_XCURSOR=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

set (VN_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics
    juce_gui_basics juce_gui_extra juce_audio_basics juce_audio_devices
    juce_audio_formats juce_audio_processors juce_audio_utils juce_dsp)

find_package (Threads REQUIRED)

add_library (vn_juce STATIC)
foreach (module IN LISTS VN_JUCE_MODULES)
    target_link_libraries (vn_juce PRIVATE juce::${module})
    target_include_directories (vn_juce SYSTEM PUBLIC
        $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions (vn_juce PUBLIC
        $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()
target_link_libraries (vn_juce
    PUBLIC vn_juce_config PkgConfig::VN_CODECS PkgConfig::VN_LINUX
           Threads::Threads ${CMAKE_DL_LIBS} rt)
add_library (vn::juce ALIAS vn_juce)
