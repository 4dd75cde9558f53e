# veskaro_trust_resource(<out-var> <pem-file> <folder>): a resource set holding
# <pem-file> as ":/veskaro-trust/authorities.pem", for a program that trusts
# those authorities alone for the shop API and the beacon. The file is checked
# here so that a wrong path fails the build instead of shipping an unpinned client.
function(veskaro_trust_resource out pem folder)
  # A relative path is taken from the source tree's top.
  get_filename_component(pem "${pem}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  if(NOT EXISTS "${pem}")
    message(FATAL_ERROR "VESKARO_TRUSTED_CA_FILE: ${pem} does not exist")
  endif()
  file(READ "${pem}" content)
  if(NOT content MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "VESKARO_TRUSTED_CA_FILE: ${pem} holds no PEM certificate")
  endif()
  if(content MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "VESKARO_TRUSTED_CA_FILE: ${pem} holds a private key; give the certificates alone")
  endif()
  file(MAKE_DIRECTORY "${folder}")
  configure_file("${pem}" "${folder}/authorities.pem" COPYONLY)
  file(WRITE "${folder}/trusted-authorities.qrc.in"
    "<RCC>\n  <qresource prefix=\"/veskaro-trust\">\n    <file>authorities.pem</file>\n  </qresource>\n</RCC>\n")
  configure_file("${folder}/trusted-authorities.qrc.in" "${folder}/trusted-authorities.qrc" COPYONLY)
  set(${out} "${folder}/trusted-authorities.qrc" PARENT_SCOPE)
endfunction()
