# Compiling a PEM file into the program as a Qt resource, for the trusted
# authorities (TrustedAuthorities.cmake) and the update key (UpdateKey.cmake).
include_guard(GLOBAL)

# veskaro_read_pem(<path-var> <content-var> <setting>): makes the file named in
# <path-var> absolute (a relative path is taken from the source tree's top),
# stops the configure step naming <setting> when it does not exist, and reads
# it into <content-var>.
function(veskaro_read_pem path_var content_var setting)
  get_filename_component(pem "${${path_var}}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  if(NOT EXISTS "${pem}")
    message(FATAL_ERROR "${setting}: ${pem} does not exist")
  endif()
  file(READ "${pem}" content)
  set(${path_var} "${pem}" PARENT_SCOPE)
  set(${content_var} "${content}" PARENT_SCOPE)
endfunction()

# veskaro_pem_qrc(<out-var> <pem-file> <folder> <qrc-name> <prefix> <name>): the
# resource set <folder>/<qrc-name>.qrc holding <pem-file> as ":/<prefix>/<name>";
# <out-var> names it.
function(veskaro_pem_qrc out pem folder qrc prefix name)
  file(MAKE_DIRECTORY "${folder}")
  configure_file("${pem}" "${folder}/${name}" COPYONLY)
  file(WRITE "${folder}/${qrc}.qrc.in"
    "<RCC>\n  <qresource prefix=\"/${prefix}\">\n    <file>${name}</file>\n  </qresource>\n</RCC>\n")
  configure_file("${folder}/${qrc}.qrc.in" "${folder}/${qrc}.qrc" COPYONLY)
  set(${out} "${folder}/${qrc}.qrc" PARENT_SCOPE)
endfunction()
