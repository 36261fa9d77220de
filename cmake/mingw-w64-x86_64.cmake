# Cross-compiling for 64-bit Windows with MinGW-w64 (the posix-thread compilers: the framework
# uses std::mutex, which the win32-thread ones lack). LUMVO_WINDOWS_PREFIX names the folder the
# static Windows libraries are installed into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{LUMVO_WINDOWS_PREFIX})
    set(LUMVO_WINDOWS_PREFIX "$ENV{LUMVO_WINDOWS_PREFIX}" CACHE PATH "Static Windows libraries")
endif()
if(LUMVO_WINDOWS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${LUMVO_WINDOWS_PREFIX}")
endif()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# BOTH: the framework's CMake package is the machine's own (its juceaide runs here).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
