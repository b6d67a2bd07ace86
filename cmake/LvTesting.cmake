# lv_add_qtest(<prefix> <name> SOURCES <files...> [LIBRARIES <targets...>] [ENVIRONMENT <VAR=value...>]
#              [LABELS <labels...>] [TIMEOUT <seconds>]
#              [XSERVER xvfb|xvfb-wm|xvfb-wm-cm|xorg-dummy] [STARTS_PROCESSES] [PARTS <part...>])
#
# Builds one Qt Test program and registers it with CTest as "<prefix>-<name>", so that
# "ctest -R <prefix>-" runs every test of one deliverable. PARTS registers it as several tests
# instead, "<prefix>-<name>_<part>", each with its own time limit and X server, which CTest runs
# side by side (see lv_qtest_parts); LV_QTEST_NAMES holds the registered names afterwards. Tests
# run on the offscreen platform with a HOME and XDG folders made afresh for every run (cmake/lv-fresh-home.sh), so they never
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
# A test program made without lv_add_qtest calls this too: in a ThreadSanitizer build it starts its
# children through testsupport/tsanchildprocess.cpp.
function(lv_qtest_tsan_children target)
    if(LV_SANITIZE_THREAD)
        # The program's own clone() must come before ThreadSanitizer's for the libraries.
        target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/testsupport/tsanchildprocess.cpp")
        target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
        target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=clone")
    endif()
endfunction()

function(lv_add_qtest prefix name)
    cmake_parse_arguments(ARG "STARTS_PROCESSES" "TIMEOUT;XSERVER"
        "SOURCES;LIBRARIES;ENVIRONMENT;LABELS;PARTS" ${ARGN})
    set(target "${prefix}_tst_${name}")
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBRARIES})
    lv_qtest_tsan_children(${target})
    set(fresh_home sh "${PROJECT_SOURCE_DIR}/cmake/lv-fresh-home.sh")
    set(runner ${fresh_home})
    if(ARG_XSERVER)
        list(APPEND runner "${PROJECT_SOURCE_DIR}/testsupport/run-with-xserver.sh" ${ARG_XSERVER})
        list(APPEND ARG_LABELS x11)
        list(APPEND ARG_ENVIRONMENT QT_QPA_PLATFORM=xcb)
    endif()
    set(tests "")
    if(ARG_PARTS)
        list(FILTER ARG_SOURCES INCLUDE REGEX "tst_[^/]*\\.cpp$")
        list(GET ARG_SOURCES 0 source)
        lv_qtest_parts(parts "${CMAKE_CURRENT_SOURCE_DIR}/${source}" ${ARG_PARTS})
        foreach(part IN LISTS parts)
            lv_qtest_part("${part}" suffix selectors)
            add_test(NAME "${prefix}-${name}_${suffix}"
                COMMAND ${runner} $<TARGET_FILE:${target}> ${selectors} -v1)
            list(APPEND tests "${prefix}-${name}_${suffix}")
        endforeach()
    else()
        add_test(NAME "${prefix}-${name}" COMMAND ${runner} $<TARGET_FILE:${target}> -v1)
        set(tests "${prefix}-${name}")
    endif()
    if(ARG_STARTS_PROCESSES)
        list(APPEND ARG_LABELS processes)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${tests} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${prefix};${ARG_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LV_TEST_DATA_DIR=${CMAKE_CURRENT_SOURCE_DIR}/data;${ARG_ENVIRONMENT}")
    lv_qtest_watchdogs()
    set(LV_QTEST_NAMES ${tests} PARENT_SCOPE)
endfunction()

# lv_qtest_parts(<variable> <source> <part...>): a long Qt Test program cut into parts that CTest
# runs as tests of their own. A part is "<name>=<selector>|<selector>...", a selector being one of
# the program's test functions or "<function>:<data row>"; a test function alone is a part of that
# name. Every test function that <source>
# declares under "private Q_SLOTS:" must be in exactly one part, whole or by its rows, so that a
# function added later cannot go unrun; the configuring stops otherwise. Returns the parts.
function(lv_qtest_parts variable source)
    file(READ "${source}" text)
    string(FIND "${text}" "private Q_SLOTS:" start)
    if(start LESS 0)
        message(FATAL_ERROR "${source}: no \"private Q_SLOTS:\" to cut into parts")
    endif()
    string(SUBSTRING "${text}" ${start} -1 text)
    string(FIND "${text}" "\nprivate:" end)
    string(FIND "${text}" "\n};" class_end)
    if(end LESS 0 OR (class_end GREATER_EQUAL 0 AND class_end LESS end))
        set(end ${class_end})
    endif()
    string(SUBSTRING "${text}" 0 ${end} text)
    string(REGEX MATCHALL "void [A-Za-z0-9_]+\\(\\);" declared "${text}")
    set(functions "")
    foreach(declaration IN LISTS declared)
        string(REGEX REPLACE "^void ([A-Za-z0-9_]+).*" "\\1" function "${declaration}")
        if(NOT function MATCHES "_data$|^(init|cleanup|initTestCase|cleanupTestCase)$")
            list(APPEND functions ${function})
        endif()
    endforeach()
    set(whole "")
    set(by_rows "")
    set(names "")
    set(parts "")
    foreach(part IN LISTS ARGN)
        if(part MATCHES "^[A-Za-z0-9_]+$")
            set(part "${part}=${part}")
        endif()
        list(APPEND parts "${part}")
        if(NOT part MATCHES "^([A-Za-z0-9_]+)=(.+)$")
            message(FATAL_ERROR "${source}: part \"${part}\" is not <name>=<selectors>")
        endif()
        list(APPEND names ${CMAKE_MATCH_1})
        string(REPLACE "|" ";" selectors "${CMAKE_MATCH_2}")
        foreach(selector IN LISTS selectors)
            string(REGEX MATCH "^[A-Za-z0-9_]+" function "${selector}")
            if(NOT function IN_LIST functions)
                message(FATAL_ERROR "${source}: part \"${part}\" names no test function")
            endif()
            if(selector STREQUAL function)
                list(APPEND whole ${function})
            else()
                list(APPEND by_rows ${function})
            endif()
        endforeach()
    endforeach()
    foreach(function IN LISTS functions)
        if(NOT function IN_LIST whole AND NOT function IN_LIST by_rows)
            message(FATAL_ERROR "${source}: test function ${function} is in no part")
        endif()
        if(function IN_LIST whole AND function IN_LIST by_rows)
            message(FATAL_ERROR "${source}: test function ${function} is in a part whole and by rows")
        endif()
    endforeach()
    set(once ${whole})
    list(REMOVE_DUPLICATES once)
    list(LENGTH whole whole_count)
    list(LENGTH once once_count)
    set(unique_names ${names})
    list(REMOVE_DUPLICATES unique_names)
    if(NOT whole_count EQUAL once_count OR NOT names STREQUAL unique_names)
        message(FATAL_ERROR "${source}: a test function or a part name comes twice among the parts")
    endif()
    set(${variable} ${parts} PARENT_SCOPE)
endfunction()

# lv_qtest_part(<part> <name variable> <selectors variable>): the name of a part that
# lv_qtest_parts returned and the arguments that make the test program run it.
function(lv_qtest_part part name_variable selectors_variable)
    # Cut at the first "=" only: a data row's name may hold one.
    string(FIND "${part}" "=" cut)
    string(SUBSTRING "${part}" 0 ${cut} name)
    math(EXPR cut "${cut} + 1")
    string(SUBSTRING "${part}" ${cut} -1 selectors)
    string(REPLACE "|" ";" selectors "${selectors}")
    set(${name_variable} "${name}" PARENT_SCOPE)
    set(${selectors_variable} "${selectors}" PARENT_SCOPE)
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
