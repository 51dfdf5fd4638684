# Helpers for the per-folder libraries, tests and benchmarks, and the check
# that keeps the folders' dependencies pointing down.
#
# The layer order itself is written once, in src/CMakeLists.txt (VN_LAYERS).

add_library (vn_warnings INTERFACE)
target_compile_options (vn_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)

# vn_add_library (<folder> SOURCES ... [DEPS ...])
# A static library for one src/ folder, named vn_<folder>, include root src/,
# aliased vn::<folder>. Every folder above the app services links vn::app, so
# anything may log, report a problem or open a file with the system.
function (vn_add_library name)
    cmake_parse_arguments (ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library (vn_${name} STATIC ${ARG_SOURCES})
    target_include_directories (vn_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    set (services)
    if (NOT name STREQUAL "app" AND TARGET vn_app)
        set (services vn_app)
    endif()
    target_link_libraries (vn_${name} PUBLIC vn::juce ${services} ${ARG_DEPS} PRIVATE vn_warnings)
    if (VN_FUZZ_FLAGS)
        target_compile_options (vn_${name} PRIVATE ${VN_FUZZ_FLAGS})
    endif()
    add_library (vn::${name} ALIAS vn_${name})
endfunction()

# vn_add_test (<label> SOURCES ... [DEPS ...])
# One GoogleTest executable per tests/<folder>, <label>_tests; every case
# carries <label> so that `ctest -L <label>` runs one subsystem. It links its
# own folder's library (vn_<label>, when there is one), the shared test
# support and DEPS, which may name only folders below its own. Suites whose
# name ends in "InWindow" run serially (they rely on the keyboard focus).
function (vn_add_test label)
    cmake_parse_arguments (ARG "" "" "SOURCES;DEPS" ${ARGN})
    set (target ${label}_tests)
    set (own)
    if (TARGET vn_${label})
        set (own vn_${label})
    endif()
    add_executable (${target} ${ARG_SOURCES})
    target_link_libraries (${target} PRIVATE ${own} vn_test_main ${ARG_DEPS} vn_warnings)
    target_compile_definitions (${target} PRIVATE
        VN_TEST_BUILD_DIR="${CMAKE_CURRENT_BINARY_DIR}"
        VN_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        VN_CLEAR_STALE_JACK="${PROJECT_SOURCE_DIR}/scripts/clear-stale-jack.sh"
        VN_JACK_REGISTRY_LOCK="${PROJECT_BINARY_DIR}/jack-registry-lock")
    # Tests that start a JACK server clear stale servers under JACK's lock,
    # which this helper takes (tests/engine/CMakeLists.txt).
    add_dependencies (${target} jack_registry_lock)
    # Cases of a suite named ...InWindow need the keyboard focus of a real
    # window: ctest runs them alone, so no other test's window takes it.
    gtest_discover_tests (${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "-*InWindow.*"
        PROPERTIES LABELS ${label} TIMEOUT 300)
    gtest_discover_tests (${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "*InWindow.*"
        PROPERTIES LABELS ${label} TIMEOUT 300 RUN_SERIAL TRUE)
endfunction()

# vn_add_bench (<name> SOURCES ... DEPS ...): built with everything, never
# run by CI. DEPS names the libraries the benchmark measures.
function (vn_add_bench name)
    cmake_parse_arguments (ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable (bench_${name} ${ARG_SOURCES})
    target_link_libraries (bench_${name} PRIVATE ${ARG_DEPS} vn_warnings)
endfunction()

#==============================================================================
# The layering check, run once at the end of the configure step.
#
# For every folder in VN_LAYERS that has a library vn_<folder> or a test
# program <folder>_tests, each entry of its link list that names a folder's
# library (vn_<folder> or vn::<folder>) must name a folder listed before it,
# and each quoted include of a library's own sources ("<folder>/...") must
# name its own folder or one before it. A folder added later is checked as
# soon as it exists.

# The folder a link-list entry names, or "" when it names none.
function (vn_layer_of_link_entry entry out)
    set (folder "")
    string (REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" entry "${entry}")
    if (entry MATCHES "^vn(::|_)([a-z0-9]+)$")
        set (folder ${CMAKE_MATCH_2})
    endif()
    set (${out} "${folder}" PARENT_SCOPE)
endfunction()

function (vn_check_layers)
    set (problems)
    list (LENGTH VN_LAYERS count)

    foreach (folder IN LISTS VN_LAYERS)
        list (FIND VN_LAYERS ${folder} own)

        foreach (target vn_${folder} ${folder}_tests)
            if (NOT TARGET ${target})
                continue()
            endif()
            get_target_property (links ${target} LINK_LIBRARIES)
            if (NOT links)
                set (links)
            endif()
            foreach (entry IN LISTS links)
                vn_layer_of_link_entry ("${entry}" named)
                if (named STREQUAL "")
                    continue()
                endif()
                list (FIND VN_LAYERS ${named} index)
                if (index GREATER own OR (index EQUAL own AND target STREQUAL "vn_${folder}"))
                    list (APPEND problems "${target} links ${entry}, which is not below ${folder}")
                endif()
            endforeach()
        endforeach()

        if (NOT TARGET vn_${folder})
            continue()
        endif()
        get_target_property (sources vn_${folder} SOURCES)
        get_target_property (source_dir vn_${folder} SOURCE_DIR)
        foreach (source IN LISTS sources)
            if (source MATCHES "^\\$<")
                continue()
            endif()
            if (NOT IS_ABSOLUTE ${source})
                set (source ${source_dir}/${source})
            endif()
            if (NOT EXISTS ${source})
                continue()
            endif()
            file (STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z0-9]+/")
            foreach (line IN LISTS includes)
                string (REGEX MATCH "\"([a-z0-9]+)/" ignored "${line}")
                set (named ${CMAKE_MATCH_1})
                list (FIND VN_LAYERS ${named} index)
                if (index GREATER own)
                    list (APPEND problems "${source} includes ${named}/, which is above ${folder}")
                endif()
            endforeach()
        endforeach()
    endforeach()

    if (problems)
        list (JOIN problems "\n  " text)
        message (FATAL_ERROR "Layering: a folder may use only the folders listed before it in VN_LAYERS (src/CMakeLists.txt):\n  ${text}")
    endif()
endfunction()
