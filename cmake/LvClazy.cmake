# Qt's static checker clazy, run by the compiler as its plug-in over every hand-written C++ source
# of the product (libraries, plug-ins, programs, benchmarks), so that it checks each source as it is
# compiled instead of parsing it a second time, and its findings are warnings like the compiler's
# own: errors with LV_WARNINGS_AS_ERRORS. The headers are checked where a product source includes
# them.
#   LV_CLAZY=AUTO  where the plug-in loads into this compiler (Clang of clazy's own LLVM)
#   LV_CLAZY=ON    required: configuring stops when it cannot run (the test command sets it)
#   LV_CLAZY=OFF   never
# Left unchecked, because clazy finds nothing there and costs 1.3 times the compiler's own time on
# each: generated sources (moc's units, QML type registrations and caches, resources, plug-in
# stubs), which moc, qmlcachegen and rcc write from checked headers and QML; and the test programs
# and their support code (autotests/, testsupport/), which ship nowhere and where clazy's only
# findings were connections to lambdas that every test waits for before its locals go.
# The compiler cache keys each checked result on the plug-in file too, so a new clazy checks again.
# Included by LvCompilerSettings before the compiler launcher is set; lv_trim_build_cost() applies
# lv_clazy_check_sources() to every product target once all targets exist.

set(LV_CLAZY AUTO CACHE STRING "Run clazy in the compiler: ON (required), OFF or AUTO")
set_property(CACHE LV_CLAZY PROPERTY STRINGS ON OFF AUTO)

# The checks of level 0 but two, and those of level 1 that find crashes or wrong results.
set(LV_CLAZY_CHECKS
    level0
    no-qstring-ref # Qt 5 advice: the leftRef() and midRef() it proposes are gone in Qt 6
    no-use-static-qregularexpression # speed only, and a pattern made of run-time text cannot be
                                     # static (the installer name of the program)
    auto-unexpected-qstringbuilder # a lambda or auto holding a builder of dead temporaries
    child-event-qobject-cast # the child of a ChildAdded event is not constructed yet
    connect-3arg-lambda # a lambda without context runs after its captures are gone
    install-event-filter # a filter installed on the wrong object never sees the events
    overridden-signal # a signal hidden by another member breaks its connections
    post-event # postEvent of a stack event, sendEvent of a heap one
    qhash-namespace # a qHash outside its type's namespace is not found
    qlatin1string-non-ascii # QLatin1String of UTF-8 bytes gives the wrong text
    returning-data-from-temporary # data() of a temporary QByteArray outlives it
    skipped-base-method # calling past the direct base skips its work
    virtual-signal # a virtual signal overridden by a slot breaks emission
)
# Left out of level 1, each for one reason:
#   const-signal-or-slot: style only; a const slot or signal works as any other
#   detaching-temporary: performance only (a detaching call on a temporary)
#   foreach: Q_FOREACH is switched off for the whole tree (QT_NO_FOREACH)
#   incorrect-emit: style only; emit is an empty macro
#   non-pod-global-static: start-up cost only
#   qdeleteall: performance only (qDeleteAll over values() copies)
#   qproperty-without-notify: a missing NOTIFY is a fault only where QML binds to a value that
#     changes; a property set once lacks only the word CONSTANT
#   qstring-left: performance only (left(1) instead of at(0))
#   range-loop-detach: performance only (a detach before the loop)
#   range-loop-reference: performance only (a copy per iteration)
#   rule-of-two-soft: a copy constructor without assignment is a design choice, no fault by itself
# Kept, though connect-non-signal says "internal error" (and lets the build go on) for a connect
# whose pointer to member comes from a variable, which it cannot check; it checks every other.
# A file may leave a check out for itself with "clazy:excludeall=<check>" beside a line of why
# (tests whose handlers capture the test function's locals, each waited for before it returns).

set(LV_CLAZY_PLUGIN_NAMES ClazyPlugin.so)
find_library(LV_CLAZY_PLUGIN NAMES ${LV_CLAZY_PLUGIN_NAMES} NAMES_PER_DIR
    DOC "clazy's compiler plug-in")

set(LV_CLAZY_ENABLED OFF)
if(NOT LV_CLAZY STREQUAL "OFF")
    set(lv_clazy_why "")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(lv_clazy_why "the compiler is ${CMAKE_CXX_COMPILER_ID}, not Clang")
    elseif(NOT LV_CLAZY_PLUGIN)
        set(lv_clazy_why "clazy's plug-in ${LV_CLAZY_PLUGIN_NAMES} is not installed (package clazy)")
    else()
        string(REPLACE ";" "," lv_clazy_list "${LV_CLAZY_CHECKS}")
        set(LV_CLAZY_FLAGS
            -Xclang -load -Xclang "${LV_CLAZY_PLUGIN}" -Xclang -add-plugin -Xclang clazy
            -Xclang -plugin-arg-clazy -Xclang "${lv_clazy_list}")
        # The plug-in must load into this compiler and report: a lambda that returns a string
        # builder fails to build with it and builds without it.
        set(key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_COMPILER_VERSION};${LV_CLAZY_PLUGIN};${lv_clazy_list}")
        if(NOT LV_CLAZY_PROBE_KEY STREQUAL key)
            set(dir "${PROJECT_BINARY_DIR}/CMakeFiles/LvClazyProbe")
            file(WRITE "${dir}/probe.cpp"
                "template <typename A, typename B> struct QStringBuilder { const A &a; const B &b; };\n"
                "struct QString { };\n"
                "QStringBuilder<QString, QString> operator+(const QString &a, const QString &b)\n"
                "{ return {a, b}; }\n"
                "int main() { QString a, b; auto joined = [&] { return a + b; }; joined(); }\n")
            try_compile(plain "${dir}/plain" SOURCES "${dir}/probe.cpp"
                CMAKE_FLAGS "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}")
            # The test project takes the caller's CMAKE_CXX_FLAGS.
            set(saved_flags "${CMAKE_CXX_FLAGS}")
            string(JOIN " " CMAKE_CXX_FLAGS ${CMAKE_CXX_FLAGS} ${LV_CLAZY_FLAGS} -Werror)
            try_compile(checked "${dir}/checked" SOURCES "${dir}/probe.cpp"
                CMAKE_FLAGS "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
                OUTPUT_VARIABLE log)
            set(CMAKE_CXX_FLAGS "${saved_flags}")
            set(works OFF)
            if(plain AND NOT checked AND log MATCHES "clazy-auto-unexpected-qstringbuilder")
                set(works ON)
            endif()
            set(LV_CLAZY_PROBE_WORKS ${works} CACHE INTERNAL "clazy's plug-in runs in this compiler")
            set(LV_CLAZY_PROBE_KEY "${key}" CACHE INTERNAL "What LV_CLAZY_PROBE_WORKS was checked for")
        endif()
        if(LV_CLAZY_PROBE_WORKS)
            set(LV_CLAZY_ENABLED ON)
        else()
            set(lv_clazy_why "its plug-in ${LV_CLAZY_PLUGIN} does not run in "
                "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION} (another LLVM?)")
            string(JOIN "" lv_clazy_why ${lv_clazy_why})
        endif()
    endif()
    if(NOT LV_CLAZY_ENABLED)
        if(LV_CLAZY STREQUAL "ON")
            message(FATAL_ERROR "LV_CLAZY is ON, but clazy cannot run: ${lv_clazy_why}")
        endif()
        message(STATUS "clazy: not run, ${lv_clazy_why}")
    endif()
endif()

if(LV_CLAZY_ENABLED)
    message(STATUS "clazy: checks ${lv_clazy_list}")
endif()

# Loads clazy into the compiler for the hand-written C++ sources of <target>: those below the
# source folder that no build step writes. A source that two targets of one folder share is
# marked once.
function(lv_clazy_check_sources target)
    if(NOT LV_CLAZY_ENABLED)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
        return()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${source}" NORMALIZE in_build)
        if(in_build)
            continue()
        endif()
        get_source_file_property(generated "${source}" TARGET_DIRECTORY ${target} GENERATED)
        get_source_file_property(marked "${source}" TARGET_DIRECTORY ${target} LV_CLAZY)
        if(generated OR marked)
            continue()
        endif()
        set_property(SOURCE "${source}" TARGET_DIRECTORY ${target}
            APPEND PROPERTY COMPILE_OPTIONS ${LV_CLAZY_FLAGS})
        set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} PROPERTY LV_CLAZY ON)
    endforeach()
endfunction()
