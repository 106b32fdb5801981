# Shared by both Windows toolchains: 32-bit PE, libgcc/libstdc++ linked statically so that no
# runtime DLL is needed.
#
# The binaries run on the processors of Windows 95 to XP: an i686 (Pentium Pro, Pentium II,
# Celeron, Athlon) with no MMX, SSE or SSE2 in code that runs unconditionally; the transform's
# wider row kernels carry their instruction set in a target attribute and run only after a
# run-time check. Floating point is the x87's, and it gives the native build's bits:
# - doubles at 53-bit precision, round to nearest: each program starts so (CRT_fp8.o makes the
#   start-up code keep the system's 53-bit control word, where the default sets 64 bits), and
#   the transform library sets it around its work inside a host;
# - every float and double result stored to its type before it is used (-ffloat-store: GCC 12
#   has no standard excess precision for C++). At 53 bits, rounding a +, -, *, / or sqrt result
#   to float gives the correctly rounded float, so x87 then equals SSE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Forced into the cache, as the compiler flags below: a tree configured before a change of these
# flags follows it. The code section holds only code: the exception tables move out of it.
set(HUEVANTA_LINK_FLAGS
    "-static-libgcc -static-libstdc++ -static -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/exception-tables.ld")
set(CMAKE_EXE_LINKER_FLAGS "${HUEVANTA_LINK_FLAGS} ${CMAKE_FIND_ROOT_PATH}/lib/CRT_fp8.o"
    CACHE STRING "static runtime, 53-bit start-up" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS "${HUEVANTA_LINK_FLAGS}" CACHE STRING "static runtime" FORCE)
set(CMAKE_MODULE_LINKER_FLAGS "${HUEVANTA_LINK_FLAGS}" CACHE STRING "static runtime" FORCE)
set(HUEVANTA_PROCESSOR_FLAGS "-march=i686 -mtune=generic -mfpmath=387 -ffloat-store")
set(CMAKE_C_FLAGS   "${HUEVANTA_PROCESSOR_FLAGS}" CACHE STRING "i686, x87 arithmetic" FORCE)
set(CMAKE_CXX_FLAGS "${HUEVANTA_PROCESSOR_FLAGS}" CACHE STRING "i686, x87 arithmetic" FORCE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
