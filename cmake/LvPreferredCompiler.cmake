# Included before project(): picks Clang where it is installed and nobody named a compiler (CC,
# CXX, -DCMAKE_CXX_COMPILER or an earlier configuration of this build folder). Clang compiles the
# Qt Quick headers in about half of GCC's time and loads one precompiled header into every test
# program lazily (GCC reads all of its 360 MB each time), which together halve the cost of a cold
# build. The sanitizer builds keep the default compiler: their suppressions were written for it.

if(DEFINED CMAKE_CXX_COMPILER OR DEFINED ENV{CXX} OR DEFINED ENV{CC}
        OR LV_SANITIZE_THREAD OR LV_SANITIZE_ADDRESS)
    return()
endif()
find_program(LV_CLANG_CXX NAMES clang++)
find_program(LV_CLANG_C NAMES clang)
if(LV_CLANG_CXX AND LV_CLANG_C)
    set(CMAKE_CXX_COMPILER "${LV_CLANG_CXX}" CACHE FILEPATH "C++ compiler")
    set(CMAKE_C_COMPILER "${LV_CLANG_C}" CACHE FILEPATH "C compiler")
endif()
