# Target windows-dist: the self-contained, stripped program folder
# (dist/veskaro-assistant), its .zip and the installer, all named after the
# project version. Included from the top-level CMakeLists.txt on Windows.

find_program(VESKARO_STRIP NAMES ${CMAKE_STRIP} x86_64-w64-mingw32-strip)
find_program(VESKARO_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
find_program(VESKARO_MAKENSIS makensis)
if(NOT VESKARO_MAKENSIS)
  message(STATUS "makensis not found: windows-dist builds no installer (Debian package nsis)")
endif()

# Qt's own folder, found through the imported Qt5::Core DLL.
get_target_property(_veskaro_qtcore_dll Qt5::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(VESKARO_QT_BIN_DIR "${_veskaro_qtcore_dll}" DIRECTORY)
get_filename_component(VESKARO_QT_DIR "${VESKARO_QT_BIN_DIR}" DIRECTORY)

# The runtime DLLs of the compiler the program was built with.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE _veskaro_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
  OUTPUT_VARIABLE _veskaro_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE _veskaro_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
set(VESKARO_MINGW_RUNTIME ${_veskaro_libstdcxx} ${_veskaro_libgcc} ${_veskaro_winpthread})
# Folders Wine needs on WINEPATH to run a freshly built program or test.
get_filename_component(_veskaro_gcc_dir "${_veskaro_libgcc}" DIRECTORY)
get_filename_component(_veskaro_pthread_dir "${_veskaro_winpthread}" REALPATH)
get_filename_component(_veskaro_pthread_dir "${_veskaro_pthread_dir}" DIRECTORY)
set(VESKARO_WINEPATH "${VESKARO_QT_BIN_DIR};${_veskaro_gcc_dir};${_veskaro_pthread_dir}")

# Name of the Qt source archive scripts/windows publishes beside the installer;
# the notices point there.
set(VESKARO_QT_SOURCE_NAME "" CACHE STRING "file name of the Qt source archive published with the build")

set(VESKARO_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(VESKARO_DIST_BASENAME veskaro-assistant-${PROJECT_VERSION}-win64)
add_custom_target(windows-dist
  COMMAND ${CMAKE_COMMAND}
    -DEXE=$<TARGET_FILE:veskaro-assistant>
    -DQT_DIR=${VESKARO_QT_DIR}
    "-DRUNTIME=${VESKARO_MINGW_RUNTIME}"
    -DSTRIP=${VESKARO_STRIP}
    -DOBJDUMP=${VESKARO_OBJDUMP}
    -DMAKENSIS=${VESKARO_MAKENSIS}
    -DNSI=${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/veskaro.nsi
    -DVERSION=${PROJECT_VERSION}
    -DDIST=${VESKARO_DIST_DIR}
    -DBASENAME=${VESKARO_DIST_BASENAME}
    -DWORK=${CMAKE_BINARY_DIR}/dist-work
    -DSIGN=${CMAKE_CURRENT_SOURCE_DIR}/scripts/sign-windows
    -DICON=${CMAKE_CURRENT_SOURCE_DIR}/resources/app.ico
    -DQT_SOURCE=${VESKARO_QT_SOURCE_NAME}
    -DRELEASE=${VESKARO_RELEASE_BUILD}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/WindowsDeploy.cmake
  DEPENDS veskaro-assistant
  VERBATIM)
