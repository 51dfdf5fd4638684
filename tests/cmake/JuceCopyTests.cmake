# The build's JUCE copy follows the system's modules and its series of
# patches: a fake module tree, a series for it, and each change the copy must
# notice.
#
#   cmake -DSOURCE=<project source> -DWORK=<scratch folder> -P JuceCopyTests.cmake

set (system ${WORK}/system)
set (copy ${WORK}/copy)
set (series ${WORK}/patches)
file (REMOVE_RECURSE ${WORK})
file (WRITE ${system}/juce_core/text.h "one\ntwo\nthree\n")
file (WRITE ${system}/juce_core/other.h "other\n")

# A patch as the series holds them: why it exists, then the diff.
function (write_patch name from to)
    file (WRITE ${series}/${name} "Why this patch exists: a line that patch skips.\n\n"
                                  "--- a/juce_core/text.h\n+++ b/juce_core/text.h\n@@ -1,3 +1,3 @@\n"
                                  " one\n-${from}\n+${to}\n three\n")
endfunction()

# The second applies only on top of the first: the series goes in number
# order, whatever order the folder lists them in. A file that is no
# numbered patch is not part of it.
write_patch (0002-second.patch TWO 2)
write_patch (0001-first.patch two TWO)
write_patch (0001-first.patch.orig two deux)
file (WRITE ${series}/README "not a patch\n")

# Each refresh runs as the configure step does, in a process of its own.
function (refresh expect_ok what)
    execute_process (COMMAND ${CMAKE_COMMAND} -DSYSTEM=${system} -DCOPY=${copy} -DSERIES=${series} -DVERSION=7.0.5
                             -P ${SOURCE}/cmake/VantreloJuceCopy.cmake
                     RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if (expect_ok AND NOT result EQUAL 0)
        message (FATAL_ERROR "${what}: the refresh failed:\n${output}")
    elseif (NOT expect_ok AND result EQUAL 0)
        message (FATAL_ERROR "${what}: the refresh went through")
    endif()
    set (refresh_output "${output}" PARENT_SCOPE)
endfunction()

function (expect_patched_copy what line)
    file (READ ${copy}/juce_core/text.h text)
    if (NOT text STREQUAL "one\n${line}\nthree\n")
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
expect_patched_copy ("first configure" 2)

mark_copy()
refresh (TRUE "nothing changed")
expect_copied_again (FALSE "nothing changed")

# An update of the modules that keeps the release: same sizes, new times.
mark_copy()
execute_process (COMMAND touch -d "2030-01-01 00:00:00" ${system}/juce_core/other.h)
refresh (TRUE "a file of the same size updated")
expect_copied_again (TRUE "a file of the same size updated")
expect_patched_copy ("a file of the same size updated" 2)

mark_copy()
file (WRITE ${system}/juce_core/added.h "new\n")
refresh (TRUE "a file added")
expect_copied_again (TRUE "a file added")

# Any change of the series: a patch's text (its opening lines alone
# included), a patch added, a patch removed.
mark_copy()
write_patch (0002-second.patch TWO Two)
refresh (TRUE "a later patch changed")
expect_copied_again (TRUE "a later patch changed")
expect_patched_copy ("a later patch changed" Two)

mark_copy()
file (READ ${series}/0001-first.patch text)
file (WRITE ${series}/0001-first.patch "Another reason.\n${text}")
refresh (TRUE "a patch's opening lines changed")
expect_copied_again (TRUE "a patch's opening lines changed")

mark_copy()
write_patch (0003-third.patch Two Three)
refresh (TRUE "a patch added")
expect_copied_again (TRUE "a patch added")
expect_patched_copy ("a patch added" Three)

mark_copy()
file (REMOVE ${series}/0003-third.patch)
refresh (TRUE "a patch removed")
expect_copied_again (TRUE "a patch removed")
expect_patched_copy ("a patch removed" Two)

# A patch that no longer fits (an update of the modules, or an earlier patch
# changed under it): the configure step stops and names that patch, the one
# before it applied.
function (expect_stop_naming patch what)
    refresh (FALSE "${what}")
    string (REGEX REPLACE "[ \n]+" " " refresh_output "${refresh_output}")   # as CMake wrapped it
    if (NOT refresh_output MATCHES "${series}/${patch} no longer applies to the JUCE modules in")
        message (FATAL_ERROR "${what}: the message does not name ${patch}:\n${refresh_output}")
    endif()
    if (EXISTS ${copy}/.vantrelo-patched)
        message (FATAL_ERROR "${what}: a stamped copy is left")
    endif()
endfunction()

write_patch (0001-first.patch two TWO!)
expect_stop_naming (0002-second.patch "a later patch no longer applies")

write_patch (0001-first.patch two TWO)
refresh (TRUE "the series mended")
expect_patched_copy ("the series mended" Two)

file (WRITE ${system}/juce_core/text.h "one\ndeux\nthree\n")
expect_stop_naming (0001-first.patch "the first patch no longer applies")

file (REMOVE_RECURSE ${series})
file (MAKE_DIRECTORY ${series})
refresh (FALSE "an empty series")

file (REMOVE_RECURSE ${WORK})
message (STATUS "The JUCE copy follows its modules")
