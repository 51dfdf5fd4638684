# The check that every compile command uses the patched JUCE matches folders
# by whole path components, not as substrings.
#
#   cmake -DSOURCE=<project source> -DWORK=<scratch folder> -P CheckJuceCopyTests.cmake

set (system /usr/share/juce/modules)
set (copy /opt/b/usr/share/juce/modules)   # the system's path is a substring of it
set (uses_copy "-isystem ${copy} -isystem ${copy}/juce_audio_processors/format_types/VST3_SDK")

# name | the commands' text | passes
set (cases
    "only the copy, under a path ending in the system's|${uses_copy}|TRUE"
    "a sibling of the system's folder|${uses_copy} -isystem ${system}-extra/x|TRUE"
    "a longer folder name|${uses_copy} -I${system}2|TRUE"
    "-isystem the system's folder|${uses_copy} -isystem ${system}|FALSE"
    "-I joined to a folder inside it|${uses_copy} -I${system}/juce_core|FALSE"
    "the system's folder with a slash|${uses_copy} -isystem ${system}/|FALSE"
    "a source file inside it|${uses_copy}\\\", \\\"file\\\": \\\"${system}/juce_core/juce_core.cpp\\\"|FALSE"
    "no compile command uses the copy|-isystem /usr/include|FALSE"
    "a sibling of the copy only|-isystem ${copy}-old|FALSE")

file (MAKE_DIRECTORY ${WORK})
set (failures)
foreach (case IN LISTS cases)
    string (REPLACE "|" ";" fields "${case}")
    list (GET fields 0 name)
    list (GET fields 1 text)
    list (GET fields 2 passes)
    file (WRITE ${WORK}/compile_commands.json "[\n{\n  \"command\": \"c++ ${text} -c x.cpp\"\n}\n]\n")
    execute_process (COMMAND ${CMAKE_COMMAND} -DCOMMANDS=${WORK}/compile_commands.json
                             -DSYSTEM=${system} -DCOPY=${copy} -P ${SOURCE}/cmake/CheckJuceCopy.cmake
                     RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if (result EQUAL 0)
        set (passed TRUE)
    else()
        set (passed FALSE)
    endif()
    if (NOT passed STREQUAL passes)
        list (APPEND failures "${name}: passed ${passed}, expected ${passes}")
    endif()
endforeach()
file (REMOVE_RECURSE ${WORK})

if (failures)
    list (JOIN failures "\n" failures)
    message (FATAL_ERROR "${failures}")
endif()
message (STATUS "The JUCE copy check matches whole folders")
