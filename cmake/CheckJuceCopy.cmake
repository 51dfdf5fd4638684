# Fails when a compile command of the build names the system's JUCE modules
# instead of the patched copy that cmake/VantreloJuceModules.cmake makes:
# no translation unit may see the unpatched headers (JUCE's headers are on
# no default include path, so the compile commands tell it all).
#
#   cmake -DCOMMANDS=<compile_commands.json> -DSYSTEM=<system modules>
#         -DCOPY=<patched copy> -P CheckJuceCopy.cmake
file (READ ${COMMANDS} commands)
string (FIND "${commands}" "${SYSTEM}" system_at)
string (FIND "${commands}" "${COPY}" copy_at)
if (NOT system_at EQUAL -1)
    string (SUBSTRING "${commands}" ${system_at} 200 where)
    message (FATAL_ERROR "A compile command names the unpatched JUCE in ${SYSTEM}: ...${where}")
endif()
if (copy_at EQUAL -1)
    message (FATAL_ERROR "No compile command uses the patched JUCE in ${COPY}")
endif()
message (STATUS "Every compile command uses the patched JUCE in ${COPY}")
