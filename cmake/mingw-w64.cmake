# Cross-building for Windows x86-64 with Debian's mingw-w64 compilers (the posix thread
# model, which std::thread and std::mutex need). Programs are linked statically, so that
# they run by themselves on Windows and under Wine, without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QOB_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QOB_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QOB_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QOB_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QOB_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine. Debian's wine64 keeps its launcher outside PATH.
find_program(QOB_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QOB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QOB_WINE})
endif()
