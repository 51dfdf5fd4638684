# The build's copy of JUCE's modules, patched (see VantreloJuceModules.cmake).
#
#   vn_juce_patch_series (<out> <folder>)
#   vn_refresh_juce_copy (SYSTEM <modules> COPY <folder> PATCHES <file>... VERSION <release>)
#
# The series is every file NNNN-<what>.patch of its folder, in the order of
# its numbers; each opens with a few lines on why it exists, which patch
# skips.
#
# Copies the system's modules into COPY and applies the PATCHES there one
# after the other, again whenever the stamp differs: the modules' folder, the
# release, each patch's name and hash, and a hash of every entry of the
# modules (path, type, size, times, link target). So a Debian update that
# keeps the release number (a security fix) still refreshes the copy, and so
# does any patch added, removed, renamed or changed; listing the entries
# takes milliseconds, so an unchanged tree costs the configure step next to
# nothing. A patch that no longer applies stops the configure step, which
# names it.
#
# Also runs as a script: cmake -DSYSTEM=... -DCOPY=... -DSERIES=<folder> [-DVERSION=...]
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

function (vn_juce_patch_series out folder)
    file (GLOB series LIST_DIRECTORIES false ${folder}/[0-9][0-9][0-9][0-9]-*.patch)
    list (SORT series)
    if (NOT series)
        message (FATAL_ERROR "No JUCE patches (NNNN-<what>.patch) in ${folder}")
    endif()
    set (${out} ${series} PARENT_SCOPE)
endfunction()

function (vn_refresh_juce_copy)
    cmake_parse_arguments (arg "" "SYSTEM;COPY;VERSION" "PATCHES" ${ARGN})

    vn_juce_modules_listing_hash (files_hash ${arg_SYSTEM})
    set (patches_stamp)
    foreach (patch IN LISTS arg_PATCHES)
        get_filename_component (name ${patch} NAME)
        file (SHA256 ${patch} patch_hash)
        string (APPEND patches_stamp " ${name}=${patch_hash}")
    endforeach()
    set (stamp_file ${arg_COPY}/.vantrelo-patched)
    set (stamp "${arg_SYSTEM} ${arg_VERSION}${patches_stamp} ${files_hash}")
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

    foreach (patch IN LISTS arg_PATCHES)
        execute_process (COMMAND ${VN_PATCH} -p1 --forward --batch --no-backup-if-mismatch -i ${patch}
                         WORKING_DIRECTORY ${arg_COPY}
                         RESULT_VARIABLE patched OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
        if (NOT patched EQUAL 0)
            file (REMOVE_RECURSE ${arg_COPY})
            message (FATAL_ERROR "${patch} no longer applies to the JUCE modules in ${arg_SYSTEM} "
                                 "(they changed since the patch was made); the build can't use an unpatched JUCE. "
                                 "Make the patch fit these modules. What patch said:\n${patch_output}")
        endif()
    endforeach()
    file (WRITE ${stamp_file} "${stamp}")
endfunction()

if (CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    vn_juce_patch_series (series ${SERIES})
    vn_refresh_juce_copy (SYSTEM ${SYSTEM} COPY ${COPY} PATCHES ${series} VERSION "${VERSION}")
endif()
