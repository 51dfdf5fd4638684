# JUCE's modules, built from a patched copy.
#
# Every juce::String must hold strict UTF-8, whatever made it. JUCE 7.0.5
# keeps the bytes of a String made from raw UTF-8 as they come (a file name
# from a folder, another program's JACK port, argv, a dropped URI), and its
# steps then read a stray byte each in their own way, past the String's
# buffer. The series of patches in cmake/patches/ makes every String-making
# step replace such bytes with U+FFFD (0001), and mends the other places
# where JUCE reads what another program or the desktop hands it; each patch
# says why it exists in its opening lines. The series is made for one JUCE
# release, so the system's JUCE must be exactly that one.
#
# At configure time the system's module tree is copied into the build folder
# and the patches are applied there in the order of their numbers, again
# whenever a patch is added, removed or changed or any file of the system's
# JUCE changes.
# Every module target (and so vn_juce, the include paths and the plug-in
# fixtures that juce_add_plugin compiles) comes from the copy: no translation
# unit sees the unpatched headers. The system's JUCE stays as it is.
#
# Sets VN_JUCE_MODULES_DIR and the juce::<module> targets, juce::juceaide and
# JUCE's CMake functions, as find_package (JUCE) would.

set (VN_JUCE_VERSION 7.0.5)
set (VN_SYSTEM_JUCE_MODULES /usr/share/juce/modules CACHE PATH
     "The system's JUCE modules, copied and patched into the build folder")

# The release the modules are: the patch applies to that one only.
set (header ${VN_SYSTEM_JUCE_MODULES}/juce_core/system/juce_StandardHeader.h)
if (NOT EXISTS ${header})
    message (FATAL_ERROR "No JUCE modules in ${VN_SYSTEM_JUCE_MODULES}: install Debian's juce-modules-source (scripts/deps.sh).")
endif()
set (found_version)
foreach (part MAJOR_VERSION MINOR_VERSION BUILDNUMBER)
    file (STRINGS ${header} line REGEX "^#define JUCE_${part} +[0-9]+")
    string (REGEX REPLACE ".* ([0-9]+).*" "\\1" number "${line}")
    list (APPEND found_version "${number}")
endforeach()
list (JOIN found_version "." found_version)
if (NOT found_version STREQUAL VN_JUCE_VERSION)
    message (FATAL_ERROR "Vantrelo builds on JUCE ${VN_JUCE_VERSION} exactly: it patches JUCE's String "
                         "(cmake/patches/, made for that release). "
                         "${VN_SYSTEM_JUCE_MODULES} holds JUCE ${found_version}.")
endif()

find_path (VN_JUCE_CMAKE_DIR JUCEModuleSupport.cmake
    PATH_SUFFIXES lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-${VN_JUCE_VERSION} lib/cmake/JUCE-${VN_JUCE_VERSION})
find_program (VN_JUCEAIDE juceaide PATHS ${VN_JUCE_CMAKE_DIR}/../../juce NO_DEFAULT_PATH)
if (NOT VN_JUCE_CMAKE_DIR OR NOT VN_JUCEAIDE)
    message (FATAL_ERROR "JUCE ${VN_JUCE_VERSION}'s CMake support and juceaide are missing: install Debian's juce-modules-source (scripts/deps.sh).")
endif()

# The copy, made again whenever the system's modules, the release or the
# series change (cmake/VantreloJuceCopy.cmake). Every entry of the system's
# modules, the series' folder and each patch are configure dependencies, so
# that a build after an update of them, or after a patch was added, configures,
# and so refreshes the copy, by itself.
include (${CMAKE_CURRENT_LIST_DIR}/VantreloJuceCopy.cmake)
set (VN_JUCE_MODULES_DIR ${CMAKE_BINARY_DIR}/juce-modules)
set (patch_folder ${CMAKE_CURRENT_LIST_DIR}/patches)
vn_juce_patch_series (patch_series ${patch_folder})
file (GLOB_RECURSE system_entries LIST_DIRECTORIES true ${VN_SYSTEM_JUCE_MODULES}/*)
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
              ${patch_folder} ${patch_series} ${VN_SYSTEM_JUCE_MODULES} ${system_entries})
vn_refresh_juce_copy (SYSTEM ${VN_SYSTEM_JUCE_MODULES} COPY ${VN_JUCE_MODULES_DIR}
                      PATCHES ${patch_series} VERSION ${found_version})

# What JUCE's own package configuration does, with the copy in place of the
# system's modules.
if (NOT TARGET juce::juceaide)
    add_executable (juce::juceaide IMPORTED)
    set_target_properties (juce::juceaide PROPERTIES IMPORTED_LOCATION ${VN_JUCEAIDE})
endif()
include (${VN_JUCE_CMAKE_DIR}/LV2_HELPER.cmake)
set (JUCE_MODULES_DIR ${VN_JUCE_MODULES_DIR} CACHE INTERNAL "The path to JUCE modules")
include (${VN_JUCE_CMAKE_DIR}/JUCEModuleSupport.cmake)
include (${VN_JUCE_CMAKE_DIR}/JUCEUtils.cmake)

file (GLOB module_dirs LIST_DIRECTORIES true ${VN_JUCE_MODULES_DIR}/juce_*)
foreach (dir IN LISTS module_dirs)
    get_filename_component (module ${dir} NAME)
    if (IS_DIRECTORY ${dir} AND EXISTS ${dir}/${module}.h)
        juce_add_module (${dir} ALIAS_NAMESPACE juce)
    endif()
endforeach()
