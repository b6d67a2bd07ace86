# lv_add_qtest(<prefix> <name> SOURCES <files...> [LIBRARIES <targets...>] [ENVIRONMENT <VAR=value...>]
#              [LABELS <labels...>] [TIMEOUT <seconds>])
#
# Builds one Qt Test program and registers it with CTest as "<prefix>-<name>", so that
# "ctest -R <prefix>-" runs every test of one deliverable. Tests run on the offscreen platform
# with a HOME and XDG folders made afresh for every run (cmake/lv-fresh-home.sh), so they never
# touch the developer's own settings nor what an earlier run left.
function(lv_add_qtest prefix name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;ENVIRONMENT;LABELS" ${ARGN})
    set(target "${prefix}_tst_${name}")
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    add_test(NAME "${prefix}-${name}"
        COMMAND sh "${PROJECT_SOURCE_DIR}/cmake/lv-fresh-home.sh" $<TARGET_FILE:${target}>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties("${prefix}-${name}" PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${prefix};${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LV_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/data;${ARG_ENVIRONMENT}")
endfunction()
