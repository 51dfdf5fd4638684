# The build's JUCE copy follows the system's modules: a fake module tree, a
# patch for it, and each change the copy must notice.
#
#   cmake -DSOURCE=<project source> -DWORK=<scratch folder> -P JuceCopyTests.cmake

set (system ${WORK}/system)
set (copy ${WORK}/copy)
set (patch ${WORK}/fix.patch)
file (REMOVE_RECURSE ${WORK})
file (WRITE ${system}/juce_core/text.h "one\ntwo\nthree\n")
file (WRITE ${system}/juce_core/other.h "other\n")
file (WRITE ${patch} "--- a/juce_core/text.h\n+++ b/juce_core/text.h\n@@ -1,3 +1,3 @@\n one\n-two\n+TWO\n three\n")

# Each refresh runs as the configure step does, in a process of its own.
function (refresh expect_ok what)
    execute_process (COMMAND ${CMAKE_COMMAND} -DSYSTEM=${system} -DCOPY=${copy} -DPATCH=${patch} -DVERSION=7.0.5
                             -P ${SOURCE}/cmake/VantreloJuceCopy.cmake
                     RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if (expect_ok AND NOT result EQUAL 0)
        message (FATAL_ERROR "${what}: the refresh failed:\n${output}")
    elseif (NOT expect_ok AND result EQUAL 0)
        message (FATAL_ERROR "${what}: the refresh went through")
    endif()
    set (refresh_output "${output}" PARENT_SCOPE)
endfunction()

function (expect_patched_copy what)
    file (READ ${copy}/juce_core/text.h text)
    if (NOT text STREQUAL "one\nTWO\nthree\n")
        message (FATAL_ERROR "${what}: the copy holds \"${text}\"")
    endif()
endfunction()

# A file the refresh removes with the old copy: gone means copied again.
function (mark_copy)
    file (WRITE ${copy}/juce_core/mark "x")
endfunction()
function (expect_copied_again expected what)
    if (EXISTS ${copy}/juce_core/mark AND expected)
        message (FATAL_ERROR "${what}: the copy was not made again")
    elseif (NOT EXISTS ${copy}/juce_core/mark AND NOT expected)
        message (FATAL_ERROR "${what}: the copy was made again for nothing")
    endif()
endfunction()

refresh (TRUE "first configure")
expect_patched_copy ("first configure")

mark_copy()
refresh (TRUE "nothing changed")
expect_copied_again (FALSE "nothing changed")

# An update of the modules that keeps the release: same sizes, new times.
mark_copy()
execute_process (COMMAND touch -d "2030-01-01 00:00:00" ${system}/juce_core/other.h)
refresh (TRUE "a file of the same size updated")
expect_copied_again (TRUE "a file of the same size updated")
expect_patched_copy ("a file of the same size updated")

mark_copy()
file (WRITE ${system}/juce_core/added.h "new\n")
refresh (TRUE "a file added")
expect_copied_again (TRUE "a file added")

mark_copy()
file (WRITE ${patch} "--- a/juce_core/text.h\n+++ b/juce_core/text.h\n@@ -1,3 +1,3 @@\n one\n-two\n+Two\n three\n")
refresh (TRUE "the patch changed")
expect_copied_again (TRUE "the patch changed")

# An update the patch no longer fits: the configure step stops and says so.
file (WRITE ${system}/juce_core/text.h "one\ndeux\nthree\n")
refresh (FALSE "the patch no longer applies")
string (REGEX REPLACE "[ \n]+" " " refresh_output "${refresh_output}")   # as CMake wrapped it
if (NOT refresh_output MATCHES "no longer applies to the JUCE modules in")
    message (FATAL_ERROR "the patch no longer applies: the message was\n${refresh_output}")
endif()
if (EXISTS ${copy}/.vantrelo-patched)
    message (FATAL_ERROR "the patch no longer applies: a stamped copy is left")
endif()

file (REMOVE_RECURSE ${WORK})
message (STATUS "The JUCE copy follows its modules")
