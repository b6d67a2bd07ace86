# Project-wide compiler settings: language level, warnings, Qt hygiene macros, compiler cache.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_AUTOMOC ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

option(LV_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (for developers)" OFF)

# Paths below the source folder are hashed relative to it and the working folder not at all, so
# that a clone in another folder (another CI workspace, a second worktree) hits the same entries.
# ccache before 4.8 takes no settings on its command line: they come through its environment.
# Sources compiled with the test programs' precompiled header are cached only with the
# sloppiness ccache's manual gives for precompiled headers (the project uses no __DATE__/__TIME__).
# Depend mode takes the headers from the compiler's dependency file instead of running the
# preprocessor once more for every miss (about a tenth of a cold build).
# clazy's plug-in is hashed with each source it checked, so that another clazy checks anew.
include(LvClazy)
find_program(LV_CCACHE ccache)
find_program(LV_ENV env)
if(LV_CCACHE AND LV_ENV AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(lv_ccache_extra "")
    if(LV_CLAZY_ENABLED)
        set(lv_ccache_extra "CCACHE_EXTRAFILES=${LV_CLAZY_PLUGIN}")
    endif()
    set(lv_ccache_launcher
        "${LV_ENV}" "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" "CCACHE_NOHASHDIR=true"
        "CCACHE_SLOPPINESS=pch_defines,time_macros" "CCACHE_DEPEND=true" ${lv_ccache_extra}
        "${LV_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${lv_ccache_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${lv_ccache_launcher})
endif()

add_compile_definitions(
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS
    QT_NO_FOREACH
)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-Wall -Wextra)
    if(LV_WARNINGS_AS_ERRORS)
        add_compile_options(-Werror)
    endif()
endif()

# Shared libraries export only what they mark.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# A ThreadSanitizer build for the stress tests (scripts/tsan-tests.sh); its own build folder.
option(LV_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(LV_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# An AddressSanitizer + UndefinedBehaviorSanitizer build for the parser and hostile-input tests
# (scripts/asan-tests.sh); its own build folder. Any report ends the program, so a test cannot
# pass over one. Float-to-integer casts out of range are checked too (not part of "undefined").
option(LV_SANITIZE_ADDRESS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(LV_SANITIZE_ADDRESS)
    if(LV_SANITIZE_THREAD)
        message(FATAL_ERROR "LV_SANITIZE_ADDRESS and LV_SANITIZE_THREAD exclude each other")
    endif()
    set(lv_asan_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
    add_compile_options(${lv_asan_flags} -fno-omit-frame-pointer)
    add_link_options(${lv_asan_flags})
endif()

# UBSan's vptr check needs the type information of every class a file casts to, and Qt exports
# none for most of its private classes (QNetworkAccessManagerPrivate among them), so the files
# that reach into those classes go without that one check; every other file keeps it.
function(lv_uses_qt_private_classes)
    if(LV_SANITIZE_ADDRESS)
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=vptr)
    endif()
endfunction()
