# Tests of the shop API records and wire format, the HTTP client, the picture
# fetchers, start-up and the main window's layout.

veskaro_add_test(tst_jsonvalue api/tst_jsonvalue.cpp)
veskaro_add_test(tst_apirecords api/tst_apirecords.cpp)
veskaro_add_test(tst_shopwire api/tst_shopwire.cpp)
veskaro_add_test(tst_qrcode api/tst_qrcode.cpp)
veskaro_add_test(tst_shopsettings api/tst_shopsettings.cpp)
# The built-in defaults, so the fallback can be checked against them.
target_compile_definitions(tst_shopsettings PRIVATE
  VESKARO_TEST_DEFAULT_API_BASE_URL="${VESKARO_DEFAULT_API_BASE_URL}"
  VESKARO_TEST_DEFAULT_BEACON_URL="${VESKARO_DEFAULT_BEACON_URL}"
  VESKARO_TEST_DEFAULT_UPDATE_URL="${VESKARO_DEFAULT_UPDATE_URL}")

veskaro_add_test(tst_httpclient net/tst_httpclient.cpp)
veskaro_add_test(tst_imagefetchers net/tst_imagefetchers.cpp)
veskaro_add_test(tst_boundedreplies net/tst_boundedreplies.cpp)
# Hostile picture URLs and "interview" markup: nothing they name is read. The
# _trace runs show it with strace on the file calls of the whole process; the
# _control runs that the trace sees a planted file looked up by the same program.
veskaro_add_test(tst_requestgate net/tst_requestgate.cpp)
veskaro_add_test(tst_saferichtext ui/tst_saferichtext.cpp)
find_program(VESKARO_STRACE strace)
if(VESKARO_STRACE)
  set(_trace ${CMAKE_CURRENT_LIST_DIR}/net/trace-opens.sh)
  set(_planted ${CMAKE_CURRENT_BINARY_DIR}/planted)
  add_test(NAME tst_requestgate_trace COMMAND sh ${_trace} none ${_planted}/gate
    $<TARGET_FILE:tst_requestgate> hostilePictureUrls apiUrlOutsideHttp redirects)
  add_test(NAME tst_requestgate_control COMMAND sh ${_trace} some ${_planted}/gate-control
    $<TARGET_FILE:tst_requestgate> plantedPicturesAreReachable)
  add_test(NAME tst_saferichtext_trace COMMAND sh ${_trace} none ${_planted}/text
    $<TARGET_FILE:tst_saferichtext> nothingNamedIsLoaded lookUnchanged formatsKept mainWindowInterview)
  add_test(NAME tst_saferichtext_control COMMAND sh ${_trace} some ${_planted}/text-control
    $<TARGET_FILE:tst_saferichtext> rawMarkupOpensFiles)
  foreach(test tst_requestgate_trace tst_requestgate_control tst_saferichtext_trace tst_saferichtext_control)
    veskaro_test_environment(${test})
    set_tests_properties(${test} PROPERTIES TIMEOUT 300)
  endforeach()
endif()

# Runs the real program as a child process.
veskaro_add_test(tst_startup app/tst_startup.cpp)
target_compile_definitions(tst_startup PRIVATE VESKARO_ASSISTANT_EXE="$<TARGET_FILE:veskaro-assistant>")
add_dependencies(tst_startup veskaro-assistant)

veskaro_add_test(tst_mainwindowlayout ui/tst_mainwindowlayout.cpp)

# The signed update manifest: the table of what is accepted and refused, with
# keys made by openssl and documents signed by scripts/sign-update-manifest.
veskaro_add_test(tst_updateverifier net/tst_updateverifier.cpp)
set_property(TEST tst_updateverifier APPEND PROPERTY ENVIRONMENT
  "VESKARO_SIGN_UPDATE_MANIFEST=${PROJECT_SOURCE_DIR}/scripts/sign-update-manifest")

# The update check in the running window: after the catalogue, once a day,
# nothing shown for a refusal, never over the payment page, keyboard answers.
veskaro_add_test(tst_updatestart app/tst_updatestart.cpp)
target_link_libraries(tst_updatestart PRIVATE veskaro_app)
set_property(TEST tst_updatestart APPEND PROPERTY ENVIRONMENT
  "VESKARO_SIGN_UPDATE_MANIFEST=${PROJECT_SOURCE_DIR}/scripts/sign-update-manifest")

# The installer an offer names: https, its stated size as a hard bound, SHA-256.
veskaro_add_test(tst_installerdownload net/tst_installerdownload.cpp)

# "立即更新": download, check, run or tell the buyer, with stand-in check and launcher.
veskaro_add_test(tst_updateinstall app/tst_updateinstall.cpp)
target_link_libraries(tst_updateinstall PRIVATE veskaro_app)

# The update key on a PKCS#11 token (SoftHSM2), as a release signs with it.
add_test(NAME update_sign_pkcs11
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/update/sign-pkcs11-test.sh ${PROJECT_SOURCE_DIR}/scripts/sign-update-manifest)
set_tests_properties(update_sign_pkcs11 PROPERTIES TIMEOUT 120)
