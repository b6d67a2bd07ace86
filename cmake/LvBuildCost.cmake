# lv_trim_build_cost()
#
# Called once at the end of the top-level CMakeLists.txt, when every target exists. Makes the same
# build cheaper where the build log shows the time going:
# - The C++ that qmlcachegen writes for each QML file of a module is compiled in groups of
#   LV_QMLCACHE_UNITY_SIZE, one source each that includes the group's files: every file includes
#   the same QML engine headers, which then are read once a group instead of once a file. Each
#   file's code stays in a namespace of its own, so the files combine as they are. The group
#   source names its files relative to itself, so that the compiler cache finds the same entry for
#   a build in another folder.
# - Test-only targets (under an autotests or testsupport folder) get line tables instead of full
#   debug information: a crash's backtrace still names file and line, at a fraction of the
#   compile and link time. LV_TEST_FULL_DEBUG_INFO keeps full information, for stepping through a
#   test in a debugger. They are linked with gold where the compiler offers it, in less than half
#   the time of the default linker (not in sanitizer builds, whose runtimes expect the default).

option(LV_TEST_FULL_DEBUG_INFO "Full debug information in the test programs (slower to build)" OFF)
set(LV_QMLCACHE_UNITY_SIZE 8 CACHE STRING "QML files whose compiled C++ is built as one source")

include(CheckLinkerFlag)

function(lv_collect_targets dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        lv_collect_targets("${sub}" sub_targets)
        list(APPEND targets ${sub_targets})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(lv_group_qmlcache_sources target)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
        return()
    endif()
    list(FILTER sources INCLUDE REGEX "/\\.rcc/qmlcache/.*_(qml|js|mjs)\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 2 OR LV_QMLCACHE_UNITY_SIZE LESS 2)
        return()
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(folder "${binary_dir}/.rcc/qmlcache")
    set(index 0)
    set(group 0)
    set(content "")
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH relative "${folder}" "${source}")
        string(APPEND content "#include \"${relative}\"\n")
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target}
            PROPERTIES HEADER_FILE_ONLY ON)
        math(EXPR index "${index} + 1")
        math(EXPR rest "${index} % ${LV_QMLCACHE_UNITY_SIZE}")
        if(rest EQUAL 0 OR index EQUAL count)
            set(group_source "${folder}/${target}_qmlcache_group_${group}.cpp")
            file(CONFIGURE OUTPUT "${group_source}" CONTENT "${content}")
            target_sources(${target} PRIVATE "${group_source}")
            set_source_files_properties("${group_source}" TARGET_DIRECTORY ${target}
                PROPERTIES SKIP_AUTOGEN ON)
            set(content "")
            math(EXPR group "${group} + 1")
        endif()
    endforeach()
endfunction()

function(lv_trim_test_target target link_with_gold)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        return()
    endif()
    if(NOT LV_TEST_FULL_DEBUG_INFO)
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
    endif()
    if(link_with_gold AND type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        target_link_options(${target} PRIVATE -fuse-ld=gold)
    endif()
endfunction()

function(lv_trim_build_cost)
    set(link_with_gold OFF)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT LV_SANITIZE_THREAD AND NOT LV_SANITIZE_ADDRESS)
        check_linker_flag(CXX "-fuse-ld=gold" LV_HAVE_GOLD_LINKER)
        set(link_with_gold ${LV_HAVE_GOLD_LINKER})
    endif()
    lv_collect_targets("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        lv_group_qmlcache_sources(${target})
        get_target_property(dir ${target} SOURCE_DIR)
        if(dir MATCHES "/(autotests|testsupport)(/|$)")
            lv_trim_test_target(${target} ${link_with_gold})
        endif()
    endforeach()
endfunction()
