# Cross build for 32-bit Windows with Debian's mingw-w64 compilers: the product, omraflash.exe.
# The win32 thread variant: the program has one thread and needs no winpthread code or import.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(OMRA_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${OMRA_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${OMRA_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${OMRA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OMRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No emulator: machines of this kind cannot execute 32-bit x86 code, so the 32-bit build is
# compiled and inspected, not run.
