# Cross-compiles for 64-bit Windows on Debian with the mingw-w64 compilers that
# use POSIX threads (the "-posix" variants; the win32-thread variants lack
# std::thread and friends, which Qt's headers expect).
#
# The Qt for mingw is found through CMAKE_PREFIX_PATH (scripts/windows passes
# the unpacked folder); the mingw sysroot is searched for everything else.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESKARO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESKARO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESKARO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VESKARO_MINGW_TRIPLET}-windres)

# No link time in the PE header (TimeDateStamp 0), so the same commit links to
# the same exe and DLLs whenever it is built.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${VESKARO_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine (CTest, try_run); scripts/windows sets the
# Wine prefix and the other variables around it.
find_program(VESKARO_WINE NAMES wine wine64)
if(VESKARO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESKARO_WINE})
endif()
