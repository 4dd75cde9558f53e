# Writes a C++ source holding the bytes of the given files, so the shop
# serves its pictures without depending on files next to the executable.
# Usage: cmake -DOUTPUT=file.cpp -DINPUTS="a.png;b.jpg" -P EmbedAssets.cmake
if(NOT OUTPUT OR NOT INPUTS)
  message(FATAL_ERROR "OUTPUT and INPUTS are required")
endif()

set(body "// Generated at build time from shop/assets; do not edit.\n")
string(APPEND body "#include \"StaticAssets.h\"\n\n")
string(APPEND body "namespace {\n")
set(table "")
set(index 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the array into lines of 32 bytes to keep the source readable.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char asset${index}[] = {\n${bytes}\n};\n")
  string(APPEND table "  {\"${name}\", asset${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "} // namespace\n\n")
string(APPEND body "const StaticAssets::Asset StaticAssets::table[] = {\n${table}};\n")
string(APPEND body "const std::size_t StaticAssets::tableSize = ${index};\n")

# Only touch the output when it changes, so unchanged pictures rebuild nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${body}")
