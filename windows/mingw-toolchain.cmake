# Cross-compiling the Windows edition with Debian's MinGW-w64, the
# POSIX-threads variant (std::thread, std::mutex):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=windows/mingw-toolchain.cmake \
#         -DBANSLIP_WINDOWS_DEPS=<the folder scripts/build-windows-deps.sh names>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BANSLIP_MINGW x86_64-w64-mingw32)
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
