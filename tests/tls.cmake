# The client over HTTPS: in-process fake shops with certificates made per run,
# and a second build of the test with an authority compiled in as the only one
# trusted (the way VESKARO_TRUSTED_CA_FILE builds the program).
veskaro_add_test(tst_tls ${CMAKE_CURRENT_LIST_DIR}/net/tst_tls.cpp)
# Certificates the client's own check must judge, made by openssl per run; the
# real stand-in shop serves them, including those OpenSSL will not load.
target_compile_definitions(tst_tls PRIVATE
  VESKARO_HOSTILE_CERTIFICATES="${CMAKE_CURRENT_LIST_DIR}/net/hostile-certificates.sh")
if(TARGET veskaro-demo-shop)
  add_dependencies(tst_tls veskaro-demo-shop)
endif()

# The pinned authority is made once per build folder; its key never leaves it.
find_program(VESKARO_OPENSSL openssl REQUIRED)
set(pin_dir ${CMAKE_CURRENT_BINARY_DIR}/tls-pin)
if(NOT EXISTS ${pin_dir}/pin-ca.pem OR NOT EXISTS ${pin_dir}/pin-ca.key)
  file(MAKE_DIRECTORY ${pin_dir})
  execute_process(
    COMMAND ${VESKARO_OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 -days 3650
            -subj "/CN=Veskaro pinned test authority"
            -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
            -keyout ${pin_dir}/pin-ca.key -out ${pin_dir}/pin-ca.pem
    RESULT_VARIABLE pin_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT pin_result EQUAL 0)
    message(FATAL_ERROR "openssl could not make the pinned test authority")
  endif()
endif()
veskaro_trust_resource(pin_qrc ${pin_dir}/pin-ca.pem ${pin_dir}/resource)
veskaro_add_test(tst_tlspin ${CMAKE_CURRENT_LIST_DIR}/net/tst_tlspin.cpp ${pin_qrc})
target_compile_definitions(tst_tlspin PRIVATE
  VESKARO_TEST_PIN_CERTIFICATE="${pin_dir}/pin-ca.pem" VESKARO_TEST_PIN_KEY="${pin_dir}/pin-ca.key")
