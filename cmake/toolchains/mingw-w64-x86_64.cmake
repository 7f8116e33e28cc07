# Cross build for 64-bit Windows with Debian's mingw-w64 compilers: the twin the tests run under Wine.
# The posix thread variant: GoogleTest needs std::mutex, which GCC 12's win32 variant lacks
# (winpthread is linked statically; the exe still imports system DLLs only).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(OMRA_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${OMRA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OMRA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OMRA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${OMRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the test programs through Wine (see scripts/wine-run for the prefix it uses).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run)
