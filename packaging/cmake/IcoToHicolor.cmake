# Unpacks every picture of a Windows .ico into the hicolor theme layout:
#   OUT/<W>x<H>/apps/NAME.png
# so the desktop menu shows the same artwork, at the same sizes, as Windows.
#
# cmake -DICOTOOL=... -DICO=app.ico -DNAME=icon-name -DOUT=dir -P IcoToHicolor.cmake

foreach(var ICOTOOL ICO NAME OUT)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(work "${OUT}.unpack")
file(REMOVE_RECURSE "${OUT}" "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND "${ICOTOOL}" --extract --output=${work} "${ICO}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "icotool could not unpack ${ICO}: ${err}")
endif()

# icotool names the pictures <base>_<index>_<W>x<H>x<depth>.png; where one
# size comes in several depths the deepest wins.
file(GLOB pictures "${work}/*.png")
set(sizes "")
foreach(picture ${pictures})
  if(NOT picture MATCHES "_([0-9]+)x([0-9]+)x([0-9]+)\\.png$")
    message(FATAL_ERROR "unexpected icotool output ${picture}")
  endif()
  set(size "${CMAKE_MATCH_1}x${CMAKE_MATCH_2}")
  set(depth ${CMAKE_MATCH_3})
  if(NOT DEFINED best_depth_${size} OR depth GREATER best_depth_${size})
    set(best_depth_${size} ${depth})
    set(best_${size} "${picture}")
  endif()
  list(APPEND sizes ${size})
endforeach()
list(REMOVE_DUPLICATES sizes)
if(NOT sizes)
  message(FATAL_ERROR "${ICO} holds no pictures")
endif()
foreach(size ${sizes})
  file(MAKE_DIRECTORY "${OUT}/${size}/apps")
  configure_file("${best_${size}}" "${OUT}/${size}/apps/${NAME}.png" COPYONLY)
endforeach()
file(REMOVE_RECURSE "${work}")
message(STATUS "Icon sizes from ${ICO}: ${sizes}")
