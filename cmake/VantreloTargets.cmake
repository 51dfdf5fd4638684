# Helpers for the per-folder libraries, tests and benchmarks.

add_library (vn_warnings INTERFACE)
target_compile_options (vn_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# vn_add_library (<name> SOURCES ... [DEPS ...])
# A static library for one src/ folder, include root src/, aliased vn::<name>.
function (vn_add_library name)
    cmake_parse_arguments (ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library (vn_${name} STATIC ${ARG_SOURCES})
    target_include_directories (vn_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries (vn_${name} PUBLIC vn::juce ${ARG_DEPS} PRIVATE vn_warnings)
    add_library (vn::${name} ALIAS vn_${name})
endfunction()

# vn_add_test (<label> [OWN_DISPLAY <pattern>] SOURCES ... [DEPS ...])
# One GoogleTest executable per subsystem folder; every case carries <label>
# so that `ctest -L <label>` runs one subsystem. Cases matching the GoogleTest
# pattern OWN_DISPLAY (those that need the keyboard focus or move the mouse)
# run together as one CTest test, <label>_own_display, on an X display and
# window manager of their own.
function (vn_add_test label)
    cmake_parse_arguments (ARG "" "OWN_DISPLAY" "SOURCES;DEPS" ${ARGN})
    set (target ${label}_tests)
    add_executable (${target} ${ARG_SOURCES})
    target_link_libraries (${target} PRIVATE vantrelo_core vn_test_main ${ARG_DEPS} vn_warnings)
    target_compile_definitions (${target} PRIVATE
        VN_TEST_BUILD_DIR="${CMAKE_CURRENT_BINARY_DIR}"
        VN_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    set (filter "")
    if (ARG_OWN_DISPLAY)
        set (filter TEST_FILTER "-${ARG_OWN_DISPLAY}")
        add_test (NAME ${label}_own_display
                  COMMAND xvfb-run -a -s "-screen 0 1280x1024x24"
                          sh ${PROJECT_SOURCE_DIR}/cmake/with-window-manager.sh
                          $<TARGET_FILE:${target}> --gtest_filter=${ARG_OWN_DISPLAY})
        set_tests_properties (${label}_own_display PROPERTIES LABELS ${label} TIMEOUT 300)
    endif()
    gtest_discover_tests (${target}
        ${filter}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${label} TIMEOUT 300)
endfunction()

# vn_add_bench (<name> SOURCES ...): built with everything, never run by CI.
function (vn_add_bench name)
    cmake_parse_arguments (ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable (bench_${name} ${ARG_SOURCES})
    target_link_libraries (bench_${name} PRIVATE vantrelo_core ${ARG_DEPS} vn_warnings)
endfunction()
