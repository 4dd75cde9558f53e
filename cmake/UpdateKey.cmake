# veskaro_update_key_resource(<out-var> <pem-file> <folder>): a resource set
# holding <pem-file> as ":/veskaro-update/public-key.pem", the key the update
# check verifies manifests with. Checked here so that a wrong file fails the
# configure step instead of shipping a client that refuses every update.
include(${CMAKE_CURRENT_LIST_DIR}/PemResource.cmake)

function(veskaro_update_key_resource out pem folder)
  veskaro_read_pem(pem content VESKARO_UPDATE_PUBLIC_KEY_FILE)
  if(content MATCHES "PRIVATE KEY")
    message(FATAL_ERROR "VESKARO_UPDATE_PUBLIC_KEY_FILE: ${pem} holds a private key; give the public key alone")
  endif()
  if(NOT content MATCHES "-----BEGIN PUBLIC KEY-----")
    message(FATAL_ERROR "VESKARO_UPDATE_PUBLIC_KEY_FILE: ${pem} holds no PEM public key")
  endif()
  find_program(VESKARO_OPENSSL openssl)
  if(VESKARO_OPENSSL)
    execute_process(COMMAND ${VESKARO_OPENSSL} pkey -pubin -in "${pem}" -noout -text
      OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0 OR NOT text MATCHES "prime256v1")
      message(FATAL_ERROR "VESKARO_UPDATE_PUBLIC_KEY_FILE: ${pem} is not an ECDSA P-256 public key")
    endif()
  endif()
  veskaro_pem_qrc(qrc "${pem}" "${folder}" update-key veskaro-update public-key.pem)
  set(${out} "${qrc}" PARENT_SCOPE)
endfunction()
