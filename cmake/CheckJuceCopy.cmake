# Fails when a compile command of the build names the system's JUCE modules
# instead of the patched copy that cmake/VantreloJuceModules.cmake makes:
# no translation unit may see the unpatched headers (JUCE's headers are on
# no default include path, so the compile commands tell it all).
#
#   cmake -DCOMMANDS=<compile_commands.json> -DSYSTEM=<system modules>
#         -DCOPY=<patched copy> -P CheckJuceCopy.cmake
#
# A folder counts where a path in the commands is that folder or lies
# inside it, whole components only: the copy may live in a folder whose path
# ends in the system's (a build under /opt/usr/share/juce/modules), and a
# sibling such as /usr/share/juce/modules-extra is another folder.
file (READ ${COMMANDS} commands)
set (commands " ${commands} ")

# Where a path starts: after a separator of the JSON text or the command
# line, or right after an option that takes it joined (-I/usr/...); where it
# ends: at a "/" into the folder or a separator.
set (path_start "([] \"',=:;[]|[ \"']-(I|isystem|iquote|idirafter|include|imacros|F|L))")
set (path_end "([/ \"',:;\\]|$)")

function (find_folder out folder)
    string (REGEX REPLACE "/+$" "" folder "${folder}")
    string (REGEX REPLACE "([][+.*()^$?|\\\\{}])" "\\\\\\1" pattern "${folder}")
    string (REGEX MATCH "${path_start}${pattern}${path_end}" found "${commands}")
    if (found STREQUAL "")
        set (${out} "" PARENT_SCOPE)
        return()
    endif()
    string (FIND "${commands}" "${found}" at)
    string (SUBSTRING "${commands}" ${at} 200 where)
    set (${out} "${where}" PARENT_SCOPE)
endfunction()

find_folder (system_at "${SYSTEM}")
find_folder (copy_at "${COPY}")
if (NOT system_at STREQUAL "")
    message (FATAL_ERROR "A compile command names the unpatched JUCE in ${SYSTEM}: ...${system_at}")
endif()
if (copy_at STREQUAL "")
    message (FATAL_ERROR "No compile command uses the patched JUCE in ${COPY}")
endif()
message (STATUS "Every compile command uses the patched JUCE in ${COPY}")
