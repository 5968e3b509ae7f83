# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads, for
# std::thread), e.g.
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DZO3_MINGW_PREFIXES="/var/cache/zo3-mingw/sdl2-...;..."
# ZO3_MINGW_PREFIXES (a list, or the environment variable of that name with
# ':' between the folders) names the install prefixes of the cross-built
# libraries; scripts/build-windows fills them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZO3_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZO3_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZO3_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZO3_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

if(NOT ZO3_MINGW_PREFIXES AND DEFINED ENV{ZO3_MINGW_PREFIXES})
  string(REPLACE ":" ";" ZO3_MINGW_PREFIXES "$ENV{ZO3_MINGW_PREFIXES}")
endif()
# try_compile projects read the toolchain file again: hand them the prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZO3_MINGW_PREFIXES)

# Headers, libraries and packages come from the MinGW sysroot and the
# cross-built prefixes only, never from the build machine; programs from it.
set(CMAKE_FIND_ROOT_PATH /usr/${ZO3_MINGW_TRIPLE} ${ZO3_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config: the prefixes' and the sysroot's .pc files (zlib's, which
# libopenmpt's names), never the host's.
set(zo3_pkg_dirs /usr/${ZO3_MINGW_TRIPLE}/lib/pkgconfig)
foreach(prefix IN LISTS ZO3_MINGW_PREFIXES)
  list(APPEND zo3_pkg_dirs ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" zo3_pkg_dirs "${zo3_pkg_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${zo3_pkg_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
