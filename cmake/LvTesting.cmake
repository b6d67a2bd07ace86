# lv_add_qtest(<prefix> <name> SOURCES <files...> [LIBRARIES <targets...>] [ENVIRONMENT <VAR=value...>]
#              [LABELS <labels...>] [TIMEOUT <seconds>]
#              [XSERVER xvfb|xvfb-wm|xvfb-wm-cm|xorg-dummy] [STARTS_PROCESSES])
#
# Builds one Qt Test program and registers it with CTest as "<prefix>-<name>", so that
# "ctest -R <prefix>-" runs every test of one deliverable. Tests run on the offscreen platform
# with a HOME and XDG folders made afresh for every run (cmake/lv-fresh-home.sh), so they never
# touch the developer's own settings nor what an earlier run left, and with none of the program's
# LUMIVANE_* variables but those their ENVIRONMENT sets, whatever the shell that runs them holds.
# XSERVER runs the test against a private X server of its own instead (testsupport/
# run-with-xserver.sh: xcb platform, DISPLAY set, label "x11").
# STARTS_PROCESSES: the test starts helper processes while its threads run (label "processes").
# Every test says which function it enters (-v1), and Qt Test's watchdog ends a function that
# hangs, with the stacks of its threads, before CTest would end the whole program without a word:
# the watchdog follows from the test's TIMEOUT when its folder has been read (lv_qtest_watchdogs),
# so a TIMEOUT set later with set_tests_properties() moves it too; so do the LUMIVANE_* variables
# it keeps.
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
    set_tests_properties("${prefix}-${name}" PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${prefix};${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LV_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/data;${ARG_ENVIRONMENT}")
    lv_qtest_watchdogs()
endfunction()

# lv_qtest_watchdog(<variable> <timeout>): the environment setting that lets one test function
# run until 30 s before the test's CTest time-out, and at most half of a time-out shorter than a
# minute, so that the watchdog always speaks first.
function(lv_qtest_watchdog variable timeout)
    math(EXPR margin "${timeout} / 2")
    if(margin GREATER 30)
        set(margin 30)
    endif()
    math(EXPR limit "(${timeout} - ${margin}) * 1000")
    set(${variable} "QTEST_FUNCTION_TIMEOUT=${limit}" PARENT_SCOPE)
endfunction()

# lv_qtest_watchdogs(): once the calling folder has been read, gives every test registered there
# (with lv_add_qtest() or add_test()) the watchdog of its final TIMEOUT. A test without a TIMEOUT,
# or with a watchdog of its own in ENVIRONMENT, stops the configuring: either would let CTest end
# a hanging function before the watchdog names it.
# Each test also tells cmake/lv-fresh-home.sh, which starts every test, which LUMIVANE_* variables
# its final ENVIRONMENT sets (LV_TEST_OWN_ENVIRONMENT): the script drops every other one.
function(lv_qtest_watchdogs)
    get_property(scheduled DIRECTORY PROPERTY LV_QTEST_WATCHDOGS)
    if(NOT scheduled)
        set_property(DIRECTORY PROPERTY LV_QTEST_WATCHDOGS ON)
        cmake_language(DEFER CALL lv_qtest_apply_watchdogs)
    endif()
endfunction()

function(lv_qtest_apply_watchdogs)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} TIMEOUT timeout)
        if(NOT timeout)
            message(FATAL_ERROR "Test ${test} has no TIMEOUT: its watchdog follows from it")
        endif()
        get_test_property(${test} ENVIRONMENT environment)
        if(environment MATCHES "QTEST_FUNCTION_TIMEOUT=")
            message(FATAL_ERROR "Test ${test} sets QTEST_FUNCTION_TIMEOUT itself: set its "
                "TIMEOUT instead, the watchdog follows from it")
        endif()
        lv_qtest_watchdog(watchdog ${timeout})
        set(own "")
        foreach(setting IN LISTS environment)
            if(setting MATCHES "^(LUMIVANE_[A-Za-z0-9_]*)=")
                list(APPEND own "${CMAKE_MATCH_1}")
            endif()
        endforeach()
        list(JOIN own " " own)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${watchdog}"
            "LV_TEST_OWN_ENVIRONMENT=${own}")
    endforeach()
endfunction()
