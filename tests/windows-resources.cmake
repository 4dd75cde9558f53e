# Compiles resources/veskaro.rc with the MinGW resource compiler on any build
# host, so a broken .rc, a lost icon size or a stale version block shows up in
# CTest and not only in a Windows build.
#
# The file has two roles: included from tests/CMakeLists.txt it registers the
# tests; run with "cmake -P" it is the check of the compiled object.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  find_program(VESKARO_WINDRES x86_64-w64-mingw32-windres)
  # windres always runs a C preprocessor first; the cross gcc is rarely
  # installed next to binutils, the host's cpp does the same job here.
  find_program(VESKARO_RC_PREPROCESSOR NAMES x86_64-w64-mingw32-cpp cpp)
  if(NOT VESKARO_WINDRES OR NOT VESKARO_RC_PREPROCESSOR)
    message(STATUS "x86_64-w64-mingw32-windres or cpp not found: "
                   "the Windows resource tests are not registered "
                   "(Debian package binutils-mingw-w64-x86-64)")
    return()
  endif()

  set(_veskaro_res_object ${CMAKE_CURRENT_BINARY_DIR}/veskaro-res.o)
  add_test(NAME windows_resources
    COMMAND ${VESKARO_WINDRES}
      --preprocessor=${VESKARO_RC_PREPROCESSOR}
      --input-format=rc --output-format=coff
      -I ${CMAKE_SOURCE_DIR}/resources
      -o ${_veskaro_res_object}
      ${CMAKE_SOURCE_DIR}/resources/veskaro.rc
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(windows_resources PROPERTIES
    FIXTURES_SETUP veskaro_res_object TIMEOUT 60)

  # Reads the object back and checks what went in; runs only after the
  # compile test succeeded, so it never looks at a stale object.
  add_test(NAME windows_resources_content
    COMMAND ${CMAKE_COMMAND}
      -DWINDRES=${VESKARO_WINDRES}
      -DOBJECT=${_veskaro_res_object}
      -DVERSION=${PROJECT_VERSION}
      -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(windows_resources_content PROPERTIES
    FIXTURES_REQUIRED veskaro_res_object TIMEOUT 60)
  return()
endif()

# ---- script mode: cmake -DWINDRES=... -DOBJECT=... -DVERSION=a.b.c.d -P this file

foreach(var WINDRES OBJECT VERSION)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${OBJECT}")
  message(FATAL_ERROR "${OBJECT} does not exist")
endif()
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION '${VERSION}' is not of the form a.b.c.d")
endif()
set(_comma_version "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}")

# windres decompiles the object's .rsrc section into .rc text, a full parse of
# the resource tree; the checks below read that text.
execute_process(
  COMMAND ${WINDRES} --input-format=coff --output-format=rc ${OBJECT}
  OUTPUT_VARIABLE rc_text
  ERROR_VARIABLE rc_errors
  RESULT_VARIABLE rc_result)
if(NOT rc_result EQUAL 0)
  message(FATAL_ERROR "windres cannot read ${OBJECT} back: ${rc_errors}")
endif()

set(failures "")
function(expect what regex)
  string(REGEX MATCH "${regex}" found "${rc_text}")
  if(found STREQUAL "")
    set(failures "${failures}\n  missing: ${what}" PARENT_SCOPE)
  endif()
endfunction()

string(REPLACE "." "\\." _dotted_version "${VERSION}")
expect("FILEVERSION ${_comma_version}" "\n *FILEVERSION ${_comma_version}\n")
expect("PRODUCTVERSION ${_comma_version}" "\n *PRODUCTVERSION ${_comma_version}\n")
expect("string FileVersion ${VERSION}" "VALUE \"FileVersion\", L?\"${_dotted_version}\"")
expect("string ProductVersion ${VERSION}" "VALUE \"ProductVersion\", L?\"${_dotted_version}\"")
# The product name as UTF-16 code points: only right if the UTF-8 source was
# read with code page 65001.
expect("ProductName Veskaro安装助手"
  "VALUE \"ProductName\", L\"Veskaro\\\\x5b89\\\\x88c5\\\\x52a9\\\\x624b\"")

expect("icon group IDI_ICON1" "\"IDI_ICON1\" 14 /\\* RT_GROUP_ICON \\*/")
expect("six icons in the group" "Has 6 elements")
# Group entries start with width and height as octal bytes (0 means 256),
# then planes 1 and 32 bits per pixel.
foreach(size_octal "020;16" "030;24" "040;32" "060;48" "100;64" "000;256")
  list(GET size_octal 0 octal)
  list(GET size_octal 1 size)
  expect("${size} x ${size} icon, 32 bits"
    "\"\\\\${octal}\\\\${octal}\\\\000\\\\000\", 1, 32, 0x[0-9a-fA-F]+L?, [0-9]+")
endforeach()

expect("manifest resource 1 24" "\n1 24 /\\* RT_MANIFEST \\*/\n")
# The manifest is stored as is; its lines are read straight from the object,
# since the decompiled text wraps long lines at arbitrary points.
file(STRINGS "${OBJECT}" manifest_lines REGEX "requestedExecutionLevel|assemblyIdentity")
string(JOIN "\n" rc_text ${manifest_lines})
expect("manifest asInvoker" "requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"")
expect("manifest common controls 6.0.0.0"
  "name=\"Microsoft\\.Windows\\.Common-Controls\" version=\"6\\.0\\.0\\.0\" processorArchitecture=\"\\*\" publicKeyToken=\"6595b64144ccf1df\" language=\"\\*\"")

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${OBJECT} lacks:${failures}")
endif()
message(STATUS "Windows resources in ${OBJECT}: version ${VERSION}, six icon sizes, manifest")
