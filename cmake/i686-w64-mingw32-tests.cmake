# The Win32 test programs: posix thread model, which GoogleTest needs (std::mutex). They run only
# under Wine, so the imports of winpthreads do not matter there.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686-common.cmake)
set(CMAKE_C_COMPILER   i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(HUEVANTA_WIN32_ROLE tests)
