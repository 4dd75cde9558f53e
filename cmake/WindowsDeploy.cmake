# cmake -DEXE=... -DQT_DIR=... -DRUNTIME=a;b;c -DSTRIP=... -DOBJDUMP=... -DMAKENSIS=...
#       -DNSI=... -DVERSION=... -DDIST=... -DBASENAME=... -DWORK=...
#       -DSIGN=... -DICON=... [-DQT_SOURCE=...] [-DRELEASE=ON] -P WindowsDeploy.cmake
#
# Puts the program with exactly the Qt DLLs, plug-ins and runtime DLLs it needs
# into DIST/veskaro-assistant (stripped, every PE file signed, with its third-party notices),
# zips it and builds the installer (which signs itself and its uninstaller).

cmake_minimum_required(VERSION 3.16)

# Qt DLLs the program links; plug-ins it loads at run time: the Windows
# platform, the JPEG and GIF readers (PNG is built into Qt Gui) and the native
# widget style.
set(qt_dlls Qt5Core Qt5Gui Qt5Widgets Qt5Network)
set(qt_plugins platforms/qwindows imageformats/qjpeg imageformats/qgif styles/qwindowsvistastyle)

set(folder ${DIST}/veskaro-assistant)
file(REMOVE_RECURSE ${DIST} ${WORK})
file(MAKE_DIRECTORY ${folder} ${WORK})

file(COPY ${EXE} DESTINATION ${folder})
foreach(dll ${qt_dlls})
  file(COPY ${QT_DIR}/bin/${dll}.dll DESTINATION ${folder})
endforeach()
foreach(plugin ${qt_plugins})
  get_filename_component(sub ${plugin} DIRECTORY)
  file(COPY ${QT_DIR}/plugins/${plugin}.dll DESTINATION ${folder}/${sub})
endforeach()
foreach(dll ${RUNTIME})
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "mingw runtime DLL not found: ${dll}")
  endif()
  file(COPY ${dll} DESTINATION ${folder})
endforeach()

# ---- the time of the release ---------------------------------------------------
# Every time this step writes is the commit's (SOURCE_DATE_EPOCH, which
# scripts/windows sets from git), so two builds of one commit agree.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  get_filename_component(source_dir "${NSI}/../../.." ABSOLUTE)
  execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no SOURCE_DATE_EPOCH and no git commit to take the files' time from")
endif()
# ---- end of the time of the release --------------------------------------------

file(GLOB_RECURSE binaries ${folder}/*.exe ${folder}/*.dll)
list(SORT binaries)
# strip writes a new PE header whose TimeDateStamp is SOURCE_DATE_EPOCH when
# that is set and the clock otherwise (the linker left it 0).
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
    ${STRIP} --strip-unneeded ${binaries} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "strip failed")
endif()

# Every DLL that is not part of Windows must be in the folder: a missing one
# would only show on the buyer's machine.
file(GLOB shipped RELATIVE ${folder} ${folder}/*.dll)
string(TOLOWER "${shipped}" shipped)
foreach(binary ${binaries})
  execute_process(COMMAND ${OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import ${imports})
    string(REGEX REPLACE "DLL Name: " "" name "${import}")
    string(TOLOWER "${name}" name)
    if(name MATCHES "^(qt5|lib)" AND NOT name IN_LIST shipped)
      message(FATAL_ERROR "${binary} needs ${name}, which is not in ${folder}")
    endif()
  endforeach()
endforeach()

# Licences: the folder must hold only files the list covers; their notices go
# beside the program.
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/notices.cmake)
veskaro_bundled_notices(${folder} ${VERSION} "${QT_SOURCE}")

# Authenticode: every PE file of the folder (the program, the Qt DLLs and
# plug-ins, the mingw runtime) is signed here, before the zip and the
# installer take them, since application control on Windows judges every file
# that is loaded; the uninstaller and the installer are signed by makensis
# through the same helper. The helper says once how (or that the result is
# unsigned); a release (RELEASE) refuses to go on unsigned or without time
# stamps. A failed signature leaves nothing behind that could pass for a build.
if(RELEASE)
  set(ENV{VESKARO_RELEASE} 1)
endif()
execute_process(COMMAND ${SIGN} status RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE ${DIST})
  message(FATAL_ERROR "signing settings are not usable")
endif()
execute_process(COMMAND ${SIGN} ${binaries} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE ${DIST})
  message(FATAL_ERROR "signing the program folder failed")
endif()

# ---- reproducible file times, modes and order --------------------------------
# The zip and the installer store each file's time and the zip its mode too;
# the copies made above carry the build's clock and umask. Every file gets the
# commit's time and a fixed mode, and the zip lists the files in sorted order,
# so two builds of one commit give the same zip and the same installer.
file(GLOB_RECURSE zip_files RELATIVE ${DIST} LIST_DIRECTORIES false ${folder}/*)
file(GLOB_RECURSE zip_dirs RELATIVE ${DIST} LIST_DIRECTORIES true ${folder}/*)
list(REMOVE_ITEM zip_dirs ${zip_files})
list(SORT zip_files)
execute_process(COMMAND chmod 0755 ${folder} ${zip_dirs} WORKING_DIRECTORY ${DIST} RESULT_VARIABLE result)
execute_process(COMMAND chmod 0644 ${zip_files} WORKING_DIRECTORY ${DIST} RESULT_VARIABLE result2)
execute_process(COMMAND touch -h -d @${epoch} ${folder} ${zip_dirs} ${zip_files}
  WORKING_DIRECTORY ${DIST} RESULT_VARIABLE result3)
if(NOT result EQUAL 0 OR NOT result2 EQUAL 0 OR NOT result3 EQUAL 0)
  message(FATAL_ERROR "cannot set the modes and times of ${folder}")
endif()
string(REPLACE ";" "\n" zip_list "${zip_files}")
file(WRITE ${WORK}/zip-files.txt "${zip_list}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${DIST}/${BASENAME}.zip --format=zip
    --files-from=${WORK}/zip-files.txt
  WORKING_DIRECTORY ${DIST} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zip failed")
endif()
# The zip writer also stores each file's access and change times and the
# builder's uid and gid; Debian's strip-nondeterminism sets them to the
# commit's time and to 0.
find_program(STRIP_NONDETERMINISM strip-nondeterminism)
if(NOT STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism not found (Debian package strip-nondeterminism)")
endif()
execute_process(COMMAND ${STRIP_NONDETERMINISM} --type zip --timestamp ${epoch} ${DIST}/${BASENAME}.zip
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "strip-nondeterminism failed on ${BASENAME}.zip")
endif()
# ---- end of reproducible file times ----------------------------------------

if(NOT MAKENSIS)
  return()
endif()

# File and Delete lines for the installer, one per shipped file, so the
# uninstaller removes exactly what was installed.
file(GLOB_RECURSE files RELATIVE ${folder} ${folder}/*)
list(SORT files)
set(install_lines "")
set(delete_lines "")
set(dirs "")
set(size 0)
foreach(file ${files})
  get_filename_component(dir ${file} DIRECTORY)
  string(REPLACE "/" "\\" win_file "${file}")
  string(REPLACE "/" "\\" win_dir "${dir}")
  if(dir STREQUAL "")
    string(APPEND install_lines "SetOutPath \"$INSTDIR\"\n")
  else()
    string(APPEND install_lines "SetOutPath \"$INSTDIR\\${win_dir}\"\n")
    list(APPEND dirs "${win_dir}")
  endif()
  string(APPEND install_lines "File \"${folder}/${file}\"\n")
  string(APPEND delete_lines "Delete \"$INSTDIR\\${win_file}\"\n")
  file(SIZE ${folder}/${file} bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(dir ${dirs})
  string(APPEND delete_lines "RMDir \"$INSTDIR\\${dir}\"\n")
endforeach()
file(WRITE ${WORK}/files.nsh "${install_lines}")
file(WRITE ${WORK}/delete.nsh "${delete_lines}")
math(EXPR size_kb "(${size} + 1023) / 1024")

execute_process(
  COMMAND ${MAKENSIS} -V2 -NOCD
    -DVERSION=${VERSION}
    -DOUTFILE=${DIST}/${BASENAME}-setup.exe
    -DFILES_NSH=${WORK}/files.nsh
    -DDELETE_NSH=${WORK}/delete.nsh
    -DESTIMATED_SIZE_KB=${size_kb}
    -DSIGN=${SIGN}
    -DICON=${ICON}
    ${NSI}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # makensis has already written the installer when its signing fails.
  file(REMOVE ${DIST}/${BASENAME}-setup.exe)
  message(FATAL_ERROR "makensis failed")
endif()
