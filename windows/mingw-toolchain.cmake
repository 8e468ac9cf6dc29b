# Cross-compiling the Windows edition with Debian's MinGW-w64, the
# POSIX-threads variant (std::thread, std::mutex), for x86_64 (the default)
# or i686 (BANSLIP_WINDOWS_ARCH):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=windows/mingw-toolchain.cmake \
#         [-DBANSLIP_WINDOWS_ARCH=i686] \
#         -DBANSLIP_WINDOWS_DEPS=<the folder scripts/build-windows-deps.sh names for it>
set(BANSLIP_WINDOWS_ARCH x86_64 CACHE STRING "The Windows edition's architecture: x86_64 or i686")
# try_compile projects read the toolchain again: they get the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BANSLIP_WINDOWS_ARCH)
if(NOT BANSLIP_WINDOWS_ARCH MATCHES "^(x86_64|i686)$")
  message(FATAL_ERROR "BANSLIP_WINDOWS_ARCH is x86_64 or i686, not ${BANSLIP_WINDOWS_ARCH}")
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${BANSLIP_WINDOWS_ARCH})
set(BANSLIP_MINGW ${BANSLIP_WINDOWS_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${BANSLIP_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BANSLIP_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${BANSLIP_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BANSLIP_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
