# veskaro_trust_resource(<out-var> <pem-file> <folder>): a resource set holding
# <pem-file> as ":/veskaro-trust/authorities.pem", for a program that trusts
# those authorities alone for the shop API and the beacon. The file is checked
# here so that a wrong path fails the build instead of shipping an unpinned client.
include(${CMAKE_CURRENT_LIST_DIR}/PemResource.cmake)

function(veskaro_trust_resource out pem folder)
  veskaro_read_pem(pem content VESKARO_TRUSTED_CA_FILE)
  if(NOT content MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "VESKARO_TRUSTED_CA_FILE: ${pem} holds no PEM certificate")
  endif()
  if(content MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "VESKARO_TRUSTED_CA_FILE: ${pem} holds a private key; give the certificates alone")
  endif()
  veskaro_pem_qrc(qrc "${pem}" "${folder}" trusted-authorities veskaro-trust authorities.pem)
  set(${out} "${qrc}" PARENT_SCOPE)
endfunction()
