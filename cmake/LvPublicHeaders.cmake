# lv_public_headers(<target> <folder> [INTERNAL <header file names...>])
#
# Other targets reach only the public headers of <target>: for every header among its sources
# that is not private (*_p.h, or named after INTERNAL), a forwarding header is written into
# <folder>, which becomes the target's public include folder. The target's own source folders stay
# private to it; its tests add them themselves (as KConfig compiles its unexported classes into its
# tests). The headers are collected when the calling CMakeLists.txt has been read, so every
# target_sources block counts.
function(lv_public_headers target folder)
    cmake_parse_arguments(ARG "" "" "INTERNAL" ${ARGN})
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${folder}>")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _lv_write_public_headers [[${target}]] \
        [[${folder}]] [[${ARG_INTERNAL}]])")
endfunction()

function(_lv_write_public_headers target folder internal)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.h$" OR source MATCHES "_p\\.h$")
            continue()
        endif()
        cmake_path(GET source FILENAME name)
        if(name IN_LIST internal)
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE path)
        file(CONFIGURE OUTPUT "${folder}/${name}" CONTENT "#include \"${path}\"\n")
        list(APPEND written "${folder}/${name}")
    endforeach()
    # A header that moved or went away would otherwise still forward to its old place, and an
    # existing build folder would include a file that is no longer there. Only forwarding headers
    # go: the folder holds the export header too.
    file(GLOB present "${folder}/*.h")
    foreach(header IN LISTS present)
        if(header IN_LIST written)
            continue()
        endif()
        file(READ "${header}" content LIMIT 4096)
        if(content MATCHES "^#include \"[^\"]+\"\n$")
            file(REMOVE "${header}")
        endif()
    endforeach()
endfunction()
