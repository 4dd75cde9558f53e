# veskaro_update_key_resource(<out-var> <pem-file> <folder>): a resource set
# holding <pem-file> as ":/veskaro-update/public-key.pem", the key the update
# check verifies manifests with. Checked here so that a wrong file fails the
# configure step instead of shipping a client that refuses every update.
function(veskaro_update_key_resource out pem folder)
  get_filename_component(pem "${pem}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  if(NOT EXISTS "${pem}")
    message(FATAL_ERROR "VESKARO_UPDATE_PUBLIC_KEY_FILE: ${pem} does not exist")
  endif()
  file(READ "${pem}" content)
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
  file(MAKE_DIRECTORY "${folder}")
  configure_file("${pem}" "${folder}/public-key.pem" COPYONLY)
  file(WRITE "${folder}/update-key.qrc.in"
    "<RCC>\n  <qresource prefix=\"/veskaro-update\">\n    <file>public-key.pem</file>\n  </qresource>\n</RCC>\n")
  configure_file("${folder}/update-key.qrc.in" "${folder}/update-key.qrc" COPYONLY)
  set(${out} "${folder}/update-key.qrc" PARENT_SCOPE)
endfunction()
