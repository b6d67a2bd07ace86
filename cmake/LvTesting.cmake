# lv_add_qtest(<prefix> <name> SOURCES <files...> [LIBRARIES <targets...>] [ENVIRONMENT <VAR=value...>]
#              [LABELS <labels...>] [TIMEOUT <seconds>] [XSERVER xvfb|xvfb-wm|xorg-dummy]
#              [STARTS_PROCESSES])
#
# Builds one Qt Test program and registers it with CTest as "<prefix>-<name>", so that
# "ctest -R <prefix>-" runs every test of one deliverable. Tests run on the offscreen platform
# with a HOME and XDG folders made afresh for every run (cmake/lv-fresh-home.sh), so they never
# touch the developer's own settings nor what an earlier run left.
# XSERVER runs the test against a private X server of its own instead (testsupport/
# run-with-xserver.sh: xcb platform, DISPLAY set, label "x11").
# STARTS_PROCESSES: the test starts helper processes while its threads run (label "processes").
# Every test says which function it enters (-v1), and Qt Test's watchdog ends a function that
# hangs, with the stacks of its threads, half a minute before CTest would end the whole program
# without a word (lv_qtest_watchdog).
# In a ThreadSanitizer build every test program starts its children through
# testsupport/tsanchildprocess.cpp, which keeps ThreadSanitizer's view of the parent intact.
function(lv_add_qtest prefix name)
    cmake_parse_arguments(ARG "STARTS_PROCESSES" "TIMEOUT;XSERVER" "SOURCES;LIBRARIES;ENVIRONMENT;LABELS" ${ARGN})
    set(target "${prefix}_tst_${name}")
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    if(LV_SANITIZE_THREAD)
        # The program's own clone() must come before ThreadSanitizer's for the libraries.
        target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/testsupport/tsanchildprocess.cpp")
        target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
        target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=clone")
    endif()
    set(fresh_home sh "${PROJECT_SOURCE_DIR}/cmake/lv-fresh-home.sh")
    if(ARG_XSERVER)
        add_test(NAME "${prefix}-${name}"
            COMMAND ${fresh_home} "${PROJECT_SOURCE_DIR}/testsupport/run-with-xserver.sh"
                    ${ARG_XSERVER} $<TARGET_FILE:${target}> -v1)
        list(APPEND ARG_LABELS x11)
        list(APPEND ARG_ENVIRONMENT QT_QPA_PLATFORM=xcb)
    else()
        add_test(NAME "${prefix}-${name}" COMMAND ${fresh_home} $<TARGET_FILE:${target}> -v1)
    endif()
    if(ARG_STARTS_PROCESSES)
        list(APPEND ARG_LABELS processes)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    lv_qtest_watchdog(watchdog ${ARG_TIMEOUT})
    set_tests_properties("${prefix}-${name}" PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${prefix};${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LV_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/data;${watchdog};${ARG_ENVIRONMENT}")
endfunction()

# lv_qtest_watchdog(<variable> <timeout>): the environment setting that lets one test function
# run until 30 s before the test's CTest time-out (at least a minute).
function(lv_qtest_watchdog variable timeout)
    math(EXPR limit "${timeout} - 30")
    if(limit LESS 60)
        set(limit 60)
    endif()
    math(EXPR limit "${limit} * 1000")
    set(${variable} "QTEST_FUNCTION_TIMEOUT=${limit}" PARENT_SCOPE)
endfunction()
