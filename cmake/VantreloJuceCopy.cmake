# The build's copy of JUCE's modules, patched (see VantreloJuceModules.cmake).
#
#   vn_refresh_juce_copy (SYSTEM <modules> COPY <folder> PATCH <file> VERSION <release>)
#
# Copies the system's modules into COPY and applies PATCH there, again
# whenever the stamp differs: the modules' folder, the release, the patch's
# hash and a hash of every entry of the modules (path, type, size, times,
# link target). So a Debian update that keeps the release number (a security
# fix) still refreshes the copy; listing the entries takes milliseconds, so
# an unchanged tree costs the configure step next to nothing. A patch that no
# longer applies stops the configure step and says so.
#
# Also runs as a script: cmake -DSYSTEM=... -DCOPY=... -DPATCH=... [-DVERSION=...]
#                                -P VantreloJuceCopy.cmake

function (vn_juce_modules_listing_hash out system)
    find_program (VN_FIND find)
    find_program (VN_SORT sort)
    execute_process (COMMAND ${VN_FIND} . -printf "%y %p %s %T@ %C@ %l\\n"
                     COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${VN_SORT}
                     WORKING_DIRECTORY ${system}
                     OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
    if (NOT listed EQUAL 0 OR listing STREQUAL "")
        message (FATAL_ERROR "Could not list the JUCE modules in ${system}")
    endif()
    string (SHA256 hash "${listing}")
    set (${out} ${hash} PARENT_SCOPE)
endfunction()

function (vn_refresh_juce_copy)
    cmake_parse_arguments (arg "" "SYSTEM;COPY;PATCH;VERSION" "" ${ARGN})

    vn_juce_modules_listing_hash (files_hash ${arg_SYSTEM})
    file (SHA256 ${arg_PATCH} patch_hash)
    set (stamp_file ${arg_COPY}/.vantrelo-patched)
    set (stamp "${arg_SYSTEM} ${arg_VERSION} ${patch_hash} ${files_hash}")
    set (old_stamp)
    if (EXISTS ${stamp_file})
        file (READ ${stamp_file} old_stamp)
    endif()
    if (old_stamp STREQUAL stamp)
        return()
    endif()

    message (STATUS "Copying JUCE ${arg_VERSION} from ${arg_SYSTEM} into ${arg_COPY} and patching it")
    find_program (VN_PATCH patch)
    if (NOT VN_PATCH)
        message (FATAL_ERROR "patch is missing: install Debian's patch (scripts/deps.sh).")
    endif()

    # cp without -p: the copied files are newer than anything built from an
    # earlier copy, so all of it is compiled again.
    file (REMOVE_RECURSE ${arg_COPY})
    execute_process (COMMAND cp -R ${arg_SYSTEM}/. ${arg_COPY}
                     RESULT_VARIABLE copied ERROR_VARIABLE copy_output)
    if (NOT copied EQUAL 0)
        file (REMOVE_RECURSE ${arg_COPY})
        message (FATAL_ERROR "Could not copy JUCE from ${arg_SYSTEM} into ${arg_COPY}:\n${copy_output}")
    endif()

    execute_process (COMMAND ${VN_PATCH} -p1 --forward --batch --no-backup-if-mismatch -i ${arg_PATCH}
                     WORKING_DIRECTORY ${arg_COPY}
                     RESULT_VARIABLE patched OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
    if (NOT patched EQUAL 0)
        file (REMOVE_RECURSE ${arg_COPY})
        message (FATAL_ERROR "${arg_PATCH} no longer applies to the JUCE modules in ${arg_SYSTEM} "
                             "(they changed since the patch was made); the build can't use an unpatched JUCE. "
                             "Make the patch fit these modules. What patch said:\n${patch_output}")
    endif()
    file (WRITE ${stamp_file} "${stamp}")
endfunction()

if (CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    vn_refresh_juce_copy (SYSTEM ${SYSTEM} COPY ${COPY} PATCH ${PATCH} VERSION "${VERSION}")
endif()
