# The deliverables: win32 thread model. The posix model links winpthreads, which imports functions
# that Windows 95 to XP lack (GetTickCount64 and others), so such a program would not start there.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686-common.cmake)
set(CMAKE_C_COMPILER   i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(HUEVANTA_WIN32_ROLE deliverables)
