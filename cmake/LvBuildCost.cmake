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
# - Test-only code is not optimised (-O0): it runs the same checks against the optimised libraries,
#   and the optimiser was two thirds of a test source's compile time at -O1 (a test program's
#   code is mostly one-off calls, where optimising gains nothing at run time).
# - With Clang, the test programs load the Qt headers they all use from a precompiled header
#   instead of parsing them again in every program. One precompiled header serves every program
#   that agrees with it on the few macros the Qt headers test (lv_test_pch_key), so there are only
#   a handful. It is made without QT_TESTCASE_BUILDDIR (its value differs per program, which Clang
#   refuses), so QFINDTESTDATA looks beside the program and in the working folder only; the tests
#   find their data through LV_TEST_DATA_DIR instead.
#
# Two of these rely on layouts that neither CMake nor Qt documents, because the documented
# features that do the same (UNITY_BUILD, whose sources include the files by absolute path, and
# REUSE_FROM, whose "-Xclang -include" ccache 4.7 cannot cache) lose the compiler cache's hits
# between build folders: the names qmlcachegen's C++ files get, and the place where CMake writes a
# target's precompiled header. Both are checked when configuring; a CMake or Qt that lays them out
# differently gets the plain build of that part, slower but the same, and one message says so.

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

# Where CMake writes the precompiled header of <target>, relative to the target's build folder.
set(LV_CMAKE_PCH_FILE "CMakeFiles/<target>.dir/cmake_pch.hxx.pch")

# Whether CMake writes a precompiled header where LV_CMAKE_PCH_FILE says: a scratch project makes
# one, once per build folder, CMake and compiler.
function(lv_pch_layout_holds out)
    set(key "${CMAKE_VERSION};${CMAKE_GENERATOR};${CMAKE_CXX_COMPILER};${LV_CMAKE_PCH_FILE}")
    if(NOT LV_PCH_LAYOUT_KEY STREQUAL key)
        set(dir "${PROJECT_BINARY_DIR}/CMakeFiles/LvPchLayout")
        file(REMOVE_RECURSE "${dir}")
        file(WRITE "${dir}/src/CMakeLists.txt"
            "cmake_minimum_required(VERSION ${CMAKE_VERSION})\n"
            "project(LvPchLayout CXX)\n"
            "add_library(probe OBJECT probe.cpp)\n"
            "target_precompile_headers(probe PRIVATE probe.h)\n")
        file(WRITE "${dir}/src/probe.h" "inline int lvProbe() { return 1; }\n")
        file(WRITE "${dir}/src/probe.cpp" "int lvProbeUse() { return lvProbe(); }\n")
        try_compile(built "${dir}/build" "${dir}/src" LvPchLayout probe
            CMAKE_FLAGS "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
            OUTPUT_VARIABLE log)
        string(REPLACE "<target>" probe file "${LV_CMAKE_PCH_FILE}")
        set(holds OFF)
        if(built AND EXISTS "${dir}/build/${file}")
            set(holds ON)
        endif()
        set(LV_PCH_LAYOUT_HOLDS ${holds} CACHE INTERNAL "CMake's precompiled header is where expected")
        set(LV_PCH_LAYOUT_KEY "${key}" CACHE INTERNAL "What LV_PCH_LAYOUT_HOLDS was checked for")
    endif()
    set(${out} ${LV_PCH_LAYOUT_HOLDS} PARENT_SCOPE)
endfunction()

# qmlcachegen's C++ files of <target>, as Qt names them.
function(lv_qmlcache_sources target out)
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
        set(sources "")
    endif()
    list(FILTER sources INCLUDE REGEX "/\\.rcc/qmlcache/.*_(qml|js|mjs)\\.cpp$")
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Whether qmlcachegen's C++ files are named as this build expects: in each QML module, and in any
# target where lv_qmlcache_sources() finds some, the QML files that Qt compiles (it adds them as
# sources of their target too) and the compiled files found match one to one.
function(lv_qmlcache_layout_holds targets out)
    foreach(target IN LISTS targets)
        lv_qmlcache_sources(${target} compiled)
        get_target_property(uri ${target} QT_QML_MODULE_URI)
        if(NOT uri AND NOT compiled)
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        get_target_property(binary_dir ${target} BINARY_DIR)
        list(FILTER sources INCLUDE REGEX "\\.(qml|js|mjs)$")
        set(expected "")
        foreach(qml IN LISTS sources)
            get_filename_component(absolute "${qml}" ABSOLUTE BASE_DIR "${source_dir}")
            get_source_file_property(skip "${absolute}" TARGET_DIRECTORY ${target}
                QT_QML_SKIP_CACHEGEN)
            if(skip)
                continue()
            endif()
            file(RELATIVE_PATH relative "${source_dir}" "${absolute}")
            string(REGEX REPLACE "\\.(js|mjs|qml)$" "_\\1" relative "${relative}")
            string(REGEX REPLACE "[$#?]+" "_" relative "${relative}")
            list(APPEND expected "${binary_dir}/.rcc/qmlcache/${target}_${relative}.cpp")
        endforeach()
        list(SORT expected)
        list(SORT compiled)
        if(NOT "${expected}" STREQUAL "${compiled}")
            set(${out} OFF PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} ON PARENT_SCOPE)
endfunction()

function(lv_group_qmlcache_sources target)
    lv_qmlcache_sources(${target} sources)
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

# The Qt headers most test programs include; everything else they include is parsed as before.
set(LV_TEST_PCH_HEADERS
    <QTest> <QSignalSpy> <QAbstractItemModelTester>
    <QCoreApplication> <QObject> <QPointer> <QScopeGuard> <QString> <QStringList> <QByteArray>
    <QList> <QHash> <QMap> <QSet> <QVariant> <QVariantMap> <QVariantList>
    <QSettings> <QTemporaryDir> <QTemporaryFile> <QFile> <QFileInfo> <QDir> <QDirIterator>
    <QStandardPaths> <QBuffer> <QTextStream> <QDataStream> <QProcess> <QProcessEnvironment>
    <QThread> <QThreadPool> <QMutex> <QSemaphore> <QTimer> <QElapsedTimer> <QDeadlineTimer>
    <QDateTime> <QLocale> <QRegularExpression> <QRandomGenerator> <QCryptographicHash>
    <QJsonObject> <QJsonArray> <QJsonDocument> <QMetaProperty> <QMetaEnum> <QPluginLoader>
    <QUrl> <QUrlQuery> <QtEndian>
    <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest> <QHostAddress> <QLocalSocket>
    <QDBusConnection> <QDBusMessage> <QDBusVariant> <QDBusArgument>
    <QGuiApplication> <QScreen> <QImage> <QFont> <QCursor> <QKeyEvent> <QKeySequence> <QClipboard>
    <QQmlEngine> <QQmlComponent> <QQmlContext> <QQmlExpression> <QJSEngine>
    <QQuickItem> <QQuickWindow>
    <algorithm> <functional> <memory> <utility>)

# The macros that Qt's headers test and that differ between the test programs: a program can use
# a precompiled header only if it was made with the same ones.
set(LV_TEST_PCH_MACROS
    QT_GUI_LIB QT_WIDGETS_LIB QT_NETWORK_LIB QT_MESSAGELOGCONTEXT QT_PLUGIN QT_STATICPLUGIN)

# The compile definitions that reach <target> from itself and the libraries it links (its compile
# usage requirements; a private link of a static library passes none on). "unknown" when a linked
# target is not visible from here (an imported target found in a folder of its own).
function(lv_reaching_definitions target out)
    get_target_property(defs ${target} COMPILE_DEFINITIONS)
    get_target_property(queue ${target} LINK_LIBRARIES)
    set(seen ${target})
    set(result ${defs})
    while(queue)
        list(POP_FRONT queue item)
        if(item MATCHES "^\\$<")
            continue()
        endif()
        if(NOT TARGET "${item}")
            if(item MATCHES "^Qt6?::")
                set(${out} unknown PARENT_SCOPE)
                return()
            endif()
            continue()
        endif()
        get_target_property(aliased "${item}" ALIASED_TARGET)
        if(aliased)
            set(item ${aliased})
        endif()
        if(item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        get_target_property(item_defs ${item} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(item_links ${item} INTERFACE_LINK_LIBRARIES)
        if(item_defs)
            list(APPEND result ${item_defs})
        endif()
        if(item_links)
            list(APPEND queue ${item_links})
        endif()
    endwhile()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(lv_test_pch_key target out)
    lv_reaching_definitions(${target} defs)
    if(defs STREQUAL "unknown")
        set(${out} unknown PARENT_SCOPE)
        return()
    endif()
    set(key "")
    foreach(macro IN LISTS LV_TEST_PCH_MACROS)
        if(macro IN_LIST defs)
            list(APPEND key ${macro})
        endif()
    endforeach()
    set(${out} ${key} PARENT_SCOPE)
endfunction()

# The target that makes the precompiled header for programs with the macros <key>.
function(lv_test_pch_target key out)
    string(REPLACE ";" "_" suffix "pch;core;${key}")
    string(REGEX REPLACE "QT_|_LIB|_$" "" suffix "${suffix}")
    string(TOLOWER "${suffix}" suffix)
    set(name "LvTest_${suffix}")
    if(NOT TARGET ${name})
        set(source "${PROJECT_BINARY_DIR}/testpch/${name}.cpp")
        file(CONFIGURE OUTPUT "${source}" CONTENT "// Makes the precompiled header only.\n")
        add_library(${name} OBJECT "${source}")
        set_target_properties(${name} PROPERTIES AUTOMOC OFF)
        # Qt's own definitions for the core module (QT_CORE_LIB, QT_NO_DEBUG) and its PIC setting;
        # the other modules' headers without their definitions, which a program may lack.
        target_link_libraries(${name} PRIVATE Qt6::Core)
        foreach(module IN ITEMS Test Gui Network DBus Qml Quick)
            target_include_directories(${name} SYSTEM PRIVATE
                $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        endforeach()
        if(QT_WIDGETS_LIB IN_LIST key)
            target_include_directories(${name} SYSTEM PRIVATE
                $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
        endif()
        target_compile_definitions(${name} PRIVATE QT_TESTLIB_LIB ${key})
        # Without the header's time stamp, the same header gives the same file: cacheable.
        target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
        target_precompile_headers(${name} PRIVATE ${LV_TEST_PCH_HEADERS})
        lv_trim_test_target(${name} OFF)
    endif()
    set(${out} ${name} PARENT_SCOPE)
endfunction()

function(lv_use_test_pch target)
    get_target_property(type ${target} TYPE)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT "Qt6::Test" IN_LIST links)
        return()
    endif()
    lv_test_pch_key(${target} key)
    if(key STREQUAL "unknown")
        return()
    endif()
    lv_test_pch_target("${key}" pch)
    # The driver's -include-pch rather than CMake's REUSE_FROM: ccache 4.7 cannot cache (and
    # preprocesses in vain) the "-Xclang -include" pair that REUSE_FROM adds. Only the program's
    # own sources, and of those none with definitions of its own (a static plug-in's
    # QT_STATICPLUGIN), which the precompiled header would contradict.
    string(REPLACE "<target>" "${pch}" file "${PROJECT_BINARY_DIR}/${LV_CMAKE_PCH_FILE}")
    add_dependencies(${target} ${pch})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    # The unit in which automoc compiles the moc output of the program's own headers (a test
    # helper's QObject) parses the same Qt headers; CMake adds it only when generating, and the
    # properties set here on its path reach it then.
    get_target_property(binary_dir ${target} BINARY_DIR)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
        list(APPEND sources "${binary_dir}/${target}_autogen/mocs_compilation.cpp")
    endif()
    foreach(source IN LISTS sources)
        # Relative paths here would be taken from the top folder, not the program's.
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        get_source_file_property(defs "${source}" TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
        get_source_file_property(used "${source}" TARGET_DIRECTORY ${target} LV_TEST_PCH)
        if(defs OR used STREQUAL file)
            continue()
        endif()
        if(used)
            # Compiled for two programs that need different headers: for neither, then.
            get_source_file_property(options "${source}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
            get_source_file_property(depends "${source}" TARGET_DIRECTORY ${target} OBJECT_DEPENDS)
            list(REMOVE_ITEM options -include-pch "${used}")
            list(REMOVE_ITEM depends "${used}")
            set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES
                COMPILE_OPTIONS "${options}" OBJECT_DEPENDS "${depends}" LV_TEST_PCH "none")
            continue()
        endif()
        set_property(SOURCE "${source}" TARGET_DIRECTORY ${target}
            APPEND PROPERTY COMPILE_OPTIONS -include-pch "${file}")
        set_property(SOURCE "${source}" TARGET_DIRECTORY ${target}
            APPEND PROPERTY OBJECT_DEPENDS "${file}")
        set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} PROPERTY LV_TEST_PCH "${file}")
    endforeach()
endfunction()

# The Qt headers most library sources include, precompiled once per library of at least
# LV_LIBRARY_PCH_SOURCES C++ sources (Clang only: GCC's precompiled headers cost more to load than
# they save). Each library makes its own, with exactly its own flags.
set(LV_LIBRARY_PCH_SOURCES 8 CACHE STRING "C++ sources from which a library gets a precompiled header")
set(LV_LIBRARY_PCH_HEADERS
    <QObject> <QString> <QStringList> <QByteArray> <QList> <QHash> <QMap> <QSet> <QVariant>
    <QVariantMap> <QDebug> <QPointer> <QSharedPointer> <QMutex> <QMutexLocker> <QThread>
    <QTimer> <QDateTime> <QUrl> <QFile> <QFileInfo> <QDir> <QSettings> <QCoreApplication>
    <QJsonObject> <QJsonArray> <QJsonDocument> <QRegularExpression> <QMetaEnum>
    <algorithm> <functional> <memory> <utility>)
set(LV_LIBRARY_PCH_GUI_HEADERS <QGuiApplication> <QScreen> <QImage> <QColor>)
set(LV_LIBRARY_PCH_QUICK_HEADERS <QQmlEngine> <QQuickItem> <QQuickWindow>)

function(lv_use_library_pch target)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS LV_LIBRARY_PCH_SOURCES)
        return()
    endif()
    lv_reaching_definitions(${target} defs)
    if(defs STREQUAL "unknown" OR NOT QT_CORE_LIB IN_LIST defs)
        return()
    endif()
    set(headers ${LV_LIBRARY_PCH_HEADERS})
    if(QT_GUI_LIB IN_LIST defs)
        list(APPEND headers ${LV_LIBRARY_PCH_GUI_HEADERS})
    endif()
    if(QT_QUICK_LIB IN_LIST defs)
        list(APPEND headers ${LV_LIBRARY_PCH_QUICK_HEADERS})
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${target} PRIVATE ${headers})
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>)
endfunction()

function(lv_trim_test_target target link_with_gold)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        return()
    endif()
    if(NOT LV_TEST_FULL_DEBUG_INFO)
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
    if(link_with_gold AND type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        target_link_options(${target} PRIVATE -fuse-ld=gold)
    endif()
endfunction()

function(lv_trim_build_cost)
    set(link_with_gold OFF)
    set(test_pch OFF)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT LV_SANITIZE_THREAD AND NOT LV_SANITIZE_ADDRESS)
        check_linker_flag(CXX "-fuse-ld=gold" LV_HAVE_GOLD_LINKER)
        set(link_with_gold ${LV_HAVE_GOLD_LINKER})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
            set(test_pch ON)
        endif()
    endif()
    lv_collect_targets("${PROJECT_SOURCE_DIR}" targets)
    set(differing "")
    lv_qmlcache_layout_holds("${targets}" group_qmlcache)
    if(NOT group_qmlcache)
        list(APPEND differing "qmlcachegen's file names")
    endif()
    if(test_pch)
        lv_pch_layout_holds(test_pch)
        if(NOT test_pch)
            list(APPEND differing "the place of CMake's precompiled headers")
        endif()
    endif()
    if(differing)
        list(JOIN differing " and " differing)
        message(STATUS "Build cost: this CMake or Qt lays out ${differing} otherwise than "
            "expected; built the plain way instead (slower, same result)")
    endif()
    foreach(target IN LISTS targets)
        if(group_qmlcache)
            lv_group_qmlcache_sources(${target})
        endif()
        get_target_property(dir ${target} SOURCE_DIR)
        if(dir MATCHES "/(autotests|testsupport)(/|$)")
            lv_trim_test_target(${target} ${link_with_gold})
            if(test_pch)
                lv_use_test_pch(${target})
            endif()
        else()
            lv_clazy_check_sources(${target})
            if(test_pch)
                lv_use_library_pch(${target})
            endif()
        endif()
    endforeach()
endfunction()
