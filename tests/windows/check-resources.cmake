# Reads back what the MinGW resource compiler made of resources/veskaro.rc.in
# (the object windows_resources compiles on any build host, or in the Windows
# build the linked program itself) and checks what went in: version block,
# product name, icon sizes, manifest; for the program also the GUI subsystem
# and the icons as icoutils extracts them.
#
# Registered by tests/windows/CMakeLists.txt:
#   cmake -DWINDRES=... -DOBJECT=... -DVERSION=a.b.c.d -P this file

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

if(OBJECT MATCHES "\\.exe$")
  foreach(var OBJDUMP WRESTOOL ICOTOOL SCRATCH)
    if(NOT ${var})
      message(FATAL_ERROR "${var} is not set (binutils-mingw-w64-x86-64, icoutils)")
    endif()
  endforeach()
  execute_process(COMMAND ${OBJDUMP} -p ${OBJECT} OUTPUT_VARIABLE rc_text RESULT_VARIABLE result)
  # Qt's WinMain wrapper: no console window opens with the program.
  expect("GUI subsystem" "\nSubsystem[ \t]+00000002[ \t]+\\(Windows GUI\\)")

  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH})
  execute_process(COMMAND ${WRESTOOL} -x --type=14 --name=IDI_ICON1 -o ${SCRATCH}/icon.ico ${OBJECT}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT EXISTS ${SCRATCH}/icon.ico)
    set(failures "${failures}\n  wrestool cannot extract IDI_ICON1: ${errors}")
  else()
    execute_process(COMMAND ${ICOTOOL} -l ${SCRATCH}/icon.ico OUTPUT_VARIABLE rc_text RESULT_VARIABLE result)
    foreach(size 16 24 32 48 64 256)
      expect("extracted icon ${size} x ${size}, 32 bits"
        "--width=${size} --height=${size} --bit-depth=32")
    endforeach()
    string(REGEX MATCHALL "--icon" entries "${rc_text}")
    list(LENGTH entries count)
    if(NOT count EQUAL 6)
      set(failures "${failures}\n  IDI_ICON1 has ${count} images instead of 6")
    endif()
  endif()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${OBJECT} lacks:${failures}")
endif()
message(STATUS "Windows resources in ${OBJECT}: version ${VERSION}, six icon sizes, manifest")
