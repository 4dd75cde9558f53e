# The client's tests cross-built for Windows and run under Wine by CTest
# (CMAKE_CROSSCOMPILING_EMULATOR from cmake/mingw-w64-x86_64-posix.cmake).
# scripts/windows test runs them with HOME and WINEPREFIX in a scratch folder.
if(NOT WIN32)
  return()
endif()

# Wine hands no QT_* variable to the program but turns WINEQT_* into QT_*.
# Without FORCE_STDERR_LOGGING a program with a GUI entry sends its log only to
# the Windows debug channel.
# WINEPATH (Qt's DLLs and the mingw runtime) is itself a ";" list.
string(REPLACE ";" "\\;" _veskaro_winepath "${VESKARO_WINEPATH}")
set(VESKARO_WINE_TEST_ENV
  "WINEPATH=${_veskaro_winepath}"
  "WINEQT_FORCE_STDERR_LOGGING=1"
  "WINEDEBUG=-all")

function(veskaro_add_wine_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE veskaro_test_support)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${VESKARO_WINE_TEST_ENV};WINEQT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

foreach(test tst_jsonvalue tst_apirecords tst_shopwire tst_qrcode)
  veskaro_add_wine_test(${test} ${CMAKE_CURRENT_LIST_DIR}/api/${test}.cpp)
endforeach()
# The three settings from the environment, with the build-time defaults.
veskaro_add_wine_test(tst_shopsettings ${CMAKE_CURRENT_LIST_DIR}/api/tst_shopsettings.cpp)
target_compile_definitions(tst_shopsettings PRIVATE
  VESKARO_TEST_DEFAULT_API_BASE_URL="${VESKARO_DEFAULT_API_BASE_URL}"
  VESKARO_TEST_DEFAULT_BEACON_URL="${VESKARO_DEFAULT_BEACON_URL}"
  VESKARO_TEST_DEFAULT_UPDATE_URL="${VESKARO_DEFAULT_UPDATE_URL}")
veskaro_add_wine_test(tst_httpclient ${CMAKE_CURRENT_LIST_DIR}/net/tst_httpclient.cpp)
veskaro_add_wine_test(tst_imagefetchers ${CMAKE_CURRENT_LIST_DIR}/net/tst_imagefetchers.cpp)
# Hostile picture URLs and "interview" markup under Wine, where a network path
# \\evil.example\share is WINEPREFIX/dosdevices/unc/evil.example/share: the
# _trace runs show with strace on Wine's processes that no planted file (the
# one on that network path included) is ever looked up, the _control runs
# that the same trace sees the look-up when the path is used directly.
veskaro_add_wine_test(tst_requestgate ${CMAKE_CURRENT_LIST_DIR}/net/tst_requestgate.cpp)
veskaro_add_wine_test(tst_saferichtext ${CMAKE_CURRENT_LIST_DIR}/ui/tst_saferichtext.cpp)
find_program(VESKARO_STRACE strace)
if(VESKARO_STRACE)
  set(_trace ${CMAKE_CURRENT_LIST_DIR}/net/trace-opens.sh)
  set(_planted ${CMAKE_CURRENT_BINARY_DIR}/planted)
  add_test(NAME tst_requestgate_trace COMMAND sh ${_trace} none ${_planted}/gate ${VESKARO_WINE}
    $<TARGET_FILE:tst_requestgate> hostilePictureUrls apiUrlOutsideHttp redirects)
  add_test(NAME tst_requestgate_control COMMAND sh ${_trace} some ${_planted}/gate-control ${VESKARO_WINE}
    $<TARGET_FILE:tst_requestgate> plantedPicturesAreReachable)
  add_test(NAME tst_saferichtext_trace COMMAND sh ${_trace} none ${_planted}/text ${VESKARO_WINE}
    $<TARGET_FILE:tst_saferichtext> nothingNamedIsLoaded lookUnchanged formatsKept mainWindowInterview)
  add_test(NAME tst_saferichtext_control COMMAND sh ${_trace} some ${_planted}/text-control ${VESKARO_WINE}
    $<TARGET_FILE:tst_saferichtext> rawMarkupOpensFiles)
  set(_traced tst_requestgate_trace tst_requestgate_control tst_saferichtext_trace tst_saferichtext_control)
  set_tests_properties(${_traced} PROPERTIES
    ENVIRONMENT "${VESKARO_WINE_TEST_ENV};WINEQT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  # Each plants the same picture on the one network path of the prefix.
  set_tests_properties(tst_requestgate tst_saferichtext ${_traced} PROPERTIES RESOURCE_LOCK veskaro_wine_unc_share)
endif()

# The window tests against a fake shop on 127.0.0.1 inside the test program.
veskaro_add_wine_test(tst_mainwindowlayout ${CMAKE_CURRENT_LIST_DIR}/ui/tst_mainwindowlayout.cpp)
foreach(test tst_dispatcher tst_purchaseflow tst_orderlookup tst_couponoffer)
  veskaro_add_wine_test(${test} ${CMAKE_CURRENT_LIST_DIR}/ui/${test}.cpp)
endforeach()

# The real program started as a child process under Wine.
veskaro_add_wine_test(tst_startup_windows ${CMAKE_CURRENT_LIST_DIR}/windows/tst_startup_windows.cpp)
target_compile_definitions(tst_startup_windows PRIVATE VESKARO_ASSISTANT_EXE="$<TARGET_FILE:veskaro-assistant>")
add_dependencies(tst_startup_windows veskaro-assistant)

# The application font as start-up sets it, on the fonts Windows (here Wine)
# has: only the windows platform sees them (offscreen knows none); it needs no
# X display for that.
veskaro_add_wine_test(tst_font_windows ${CMAKE_CURRENT_LIST_DIR}/windows/tst_font_windows.cpp)
target_link_libraries(tst_font_windows PRIVATE veskaro_app)
set_tests_properties(tst_font_windows PROPERTIES
  ENVIRONMENT "${VESKARO_WINE_TEST_ENV};WINEQT_QPA_PLATFORM=windows")
# Both make and check the desktop shortcut of the one Wine prefix.
set_tests_properties(tst_startup_windows tst_font_windows PROPERTIES RESOURCE_LOCK veskaro_wine_desktop)

# The end-to-end purchase against the Linux stand-in shop of the Linux build
# (VESKARO_LINUX_SHOP), started and stopped around the test by a fixture.
if(VESKARO_LINUX_SHOP AND EXISTS "${VESKARO_LINUX_SHOP}")
  set(_veskaro_shop_dir ${CMAKE_CURRENT_BINARY_DIR}/wine-shop)
  add_test(NAME wine_shop_start
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/windows/wine-shop-fixture.sh start ${_veskaro_shop_dir} ${VESKARO_LINUX_SHOP})
  add_test(NAME wine_shop_stop
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/windows/wine-shop-fixture.sh stop ${_veskaro_shop_dir})
  set_tests_properties(wine_shop_start PROPERTIES FIXTURES_SETUP veskaro_wine_shop TIMEOUT 30)
  set_tests_properties(wine_shop_stop PROPERTIES FIXTURES_CLEANUP veskaro_wine_shop TIMEOUT 30)

  veskaro_add_wine_test(tst_purchase_windows ${CMAKE_CURRENT_LIST_DIR}/windows/tst_purchase_windows.cpp)
  # Wine shows the Linux file system as drive Z:.
  target_compile_definitions(tst_purchase_windows PRIVATE VESKARO_SHOP_FIXTURE_DIR="Z:${_veskaro_shop_dir}")
  set_tests_properties(tst_purchase_windows PROPERTIES FIXTURES_REQUIRED veskaro_wine_shop)

  # The same over HTTPS: two shops with certificates made by openssl for this
  # run (keys deleted when they stop), one from an authority the test trusts
  # in-process, one from an authority it never learns; what the shops recorded
  # is read from their databases after the Windows test.
  set(_veskaro_tls_dir ${CMAKE_CURRENT_BINARY_DIR}/wine-tls-shops)
  set(_veskaro_tls_fixture ${CMAKE_CURRENT_LIST_DIR}/windows/wine-tls-fixture.sh)
  # The authority a pinned Windows test build compiles in, made once per build
  # folder (its key stays there): RSA, like every authority Wine is shown.
  find_program(VESKARO_OPENSSL openssl REQUIRED)
  set(_veskaro_pin_dir ${CMAKE_CURRENT_BINARY_DIR}/tls-pin-windows)
  if(NOT EXISTS ${_veskaro_pin_dir}/pin-ca.pem OR NOT EXISTS ${_veskaro_pin_dir}/pin-ca.key)
    file(MAKE_DIRECTORY ${_veskaro_pin_dir})
    execute_process(
      COMMAND ${VESKARO_OPENSSL} req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650
              -subj "/CN=Veskaro pinned Windows test authority"
              -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
              -keyout ${_veskaro_pin_dir}/pin-ca.key -out ${_veskaro_pin_dir}/pin-ca.pem
      RESULT_VARIABLE _veskaro_pin_result OUTPUT_QUIET ERROR_QUIET)
    if(NOT _veskaro_pin_result EQUAL 0)
      message(FATAL_ERROR "openssl could not make the pinned Windows test authority")
    endif()
  endif()
  add_test(NAME wine_tls_shops_start
    COMMAND sh ${_veskaro_tls_fixture} start ${_veskaro_tls_dir} ${VESKARO_LINUX_SHOP} ${_veskaro_pin_dir})
  add_test(NAME wine_tls_shops_stop COMMAND sh ${_veskaro_tls_fixture} stop ${_veskaro_tls_dir})
  # Seventeen shops and their certificates; openssl and the shops start and
  # stop slowly on a busy machine.
  set_tests_properties(wine_tls_shops_start PROPERTIES FIXTURES_SETUP veskaro_wine_tls_shops TIMEOUT 180)
  set_tests_properties(wine_tls_shops_stop PROPERTIES FIXTURES_CLEANUP veskaro_wine_tls_shops TIMEOUT 120)

  # Two programs: Wine keeps the root store a process first read, so the one
  # that trusts the authority there cannot also show the in-process ways.
  foreach(test tst_tls_trust_windows tst_purchase_tls_windows)
    veskaro_add_wine_test(${test} ${CMAKE_CURRENT_LIST_DIR}/windows/${test}.cpp
      ${CMAKE_CURRENT_LIST_DIR}/windows/WineTlsShops.h)
    target_compile_definitions(${test} PRIVATE VESKARO_TLS_FIXTURE_DIR="Z:${_veskaro_tls_dir}")
    target_link_libraries(${test} PRIVATE crypt32)
    # The current user's root store of the one Wine prefix: one test puts an
    # authority there, the other must not meet it.
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED veskaro_wine_tls_shops
      RESOURCE_LOCK veskaro_wine_root_store)
  endforeach()
  # The trust test must never meet the authority the purchase test puts in the
  # root store: it goes first.
  set_tests_properties(tst_purchase_tls_windows PROPERTIES DEPENDS tst_tls_trust_windows)

  # The client built with the authority above as the only one it trusts, the
  # way VESKARO_TRUSTED_CA_FILE builds the program.
  veskaro_trust_resource(_veskaro_pin_qrc ${_veskaro_pin_dir}/pin-ca.pem ${_veskaro_pin_dir}/resource)
  veskaro_add_wine_test(tst_tlspin_windows ${CMAKE_CURRENT_LIST_DIR}/windows/tst_tlspin_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/WineTlsShops.h ${_veskaro_pin_qrc})
  target_compile_definitions(tst_tlspin_windows PRIVATE VESKARO_TLS_FIXTURE_DIR="Z:${_veskaro_tls_dir}")
  target_link_libraries(tst_tlspin_windows PRIVATE crypt32)
  set_tests_properties(tst_tlspin_windows PROPERTIES FIXTURES_REQUIRED veskaro_wine_tls_shops
    RESOURCE_LOCK veskaro_wine_root_store DEPENDS tst_tls_trust_windows)

  add_test(NAME tst_purchase_tls_windows_records COMMAND sh ${_veskaro_tls_fixture} records ${_veskaro_tls_dir})
  set_tests_properties(tst_purchase_tls_windows_records PROPERTIES
    FIXTURES_REQUIRED veskaro_wine_tls_shops DEPENDS "tst_purchase_tls_windows;tst_tlspin_windows" TIMEOUT 120)
else()
  message(STATUS "Windows end-to-end purchase left out: VESKARO_LINUX_SHOP names no built stand-in shop")
endif()

# The verdicts of the check of the bundled Qt against Debian's security
# updates (scripts/qt-security-check), on a table of versions; a plain Linux
# script, no Wine.
add_test(NAME qt_security_check_versions
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/windows/qt-security-check-test.sh ${PROJECT_SOURCE_DIR}/scripts/qt-security-check)

# The program on a Chinese Windows (ANSI code page 936): only the Chinese part
# of the stage runs it (scripts/windows test-zh, under LANG=zh_CN.UTF-8), with
# the start-up test, labelled zh_CN; the other runs leave zh_CN_only out.
veskaro_add_wine_test(tst_chinese_windows ${CMAKE_CURRENT_LIST_DIR}/windows/tst_chinese_windows.cpp)
target_compile_definitions(tst_chinese_windows PRIVATE VESKARO_ASSISTANT_EXE="$<TARGET_FILE:veskaro-assistant>")
add_dependencies(tst_chinese_windows veskaro-assistant)
# It moves the prefix's desktop for its run.
set_tests_properties(tst_chinese_windows PROPERTIES LABELS "zh_CN;zh_CN_only" RESOURCE_LOCK veskaro_wine_desktop)
set_tests_properties(tst_startup_windows PROPERTIES LABELS zh_CN)
# The client's readers of server data under Wine, where the TLS stack, the
# picture decoders' allocations and the sockets underneath are Windows ones.
# Picture bombs are zlib-packed: the mingw zlib (libz-mingw-w64-dev), static.
find_path(VESKARO_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
find_library(VESKARO_MINGW_ZLIB NAMES libz.a REQUIRED)
# With it the toolkit builds what needs zlib here too: picture bombs, gzip
# bodies from the fake shop, the fault table's picture rows.
target_sources(veskaro_test_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/support/HostilePictures.cpp ${CMAKE_CURRENT_LIST_DIR}/support/HostilePictures.h)
target_include_directories(veskaro_test_support PUBLIC ${VESKARO_MINGW_ZLIB_INCLUDE})
target_link_libraries(veskaro_test_support PUBLIC ${VESKARO_MINGW_ZLIB})
target_compile_definitions(veskaro_test_support PRIVATE VESKARO_TEST_ZLIB)
target_link_libraries(veskaro_test_support PUBLIC psapi)

# Every fuzz target's kept findings and seed corpus, replayed by the same
# replay programs as on Linux (tests/fuzz-replay.cmake); Wine reads the
# source tree through drive Z:.
include(${PROJECT_SOURCE_DIR}/fuzz/FuzzTargets.cmake)
foreach(target ${VESKARO_FUZZ_TARGETS})
  add_executable(${target}_replay ${PROJECT_SOURCE_DIR}/fuzz/${target}.cpp ${PROJECT_SOURCE_DIR}/fuzz/FuzzReplayMain.cpp)
  target_link_libraries(${target}_replay PRIVATE veskaro_ui)
  if(target STREQUAL "fuzz_dispatcher")
    target_link_libraries(${target}_replay PRIVATE veskaro_test_support)
  endif()
  add_test(NAME ${target}_replay COMMAND ${target}_replay
    Z:${PROJECT_SOURCE_DIR}/fuzz/regressions/${target} Z:${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
  set_tests_properties(${target}_replay PROPERTIES
    ENVIRONMENT "${VESKARO_WINE_TEST_ENV};WINEQT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endforeach()

# Picture bombs, huge replies announced, chunked and compressed, and the text
# bound, through the Windows sockets and image readers.
# Left out: which image plugins a read loads, which the test finds in Linux's
# /proc/self/maps; and the 400 MB chunked reply, which under Wine takes over
# the row's 60 s to stream through (76 s measured; the bound that ends it is
# the same code as the other huge rows, which run here).
add_executable(tst_boundedreplies ${CMAKE_CURRENT_LIST_DIR}/net/tst_boundedreplies.cpp)
target_link_libraries(tst_boundedreplies PRIVATE veskaro_test_support)
set(_veskaro_huge "hugeReplyEndsAsTransportFailure")
add_test(NAME tst_boundedreplies COMMAND tst_boundedreplies pictures bombCostsNoMemory bombInEveryPictureReader
  "${_veskaro_huge}:5 MB, announced" "${_veskaro_huge}:at the limit, chunked" "${_veskaro_huge}:past the limit, announced"
  "${_veskaro_huge}:400 MB, announced" "${_veskaro_huge}:400 MB, gzip-encoded anyway" displayedTextIsBounded)
set_tests_properties(tst_boundedreplies PROPERTIES
  ENVIRONMENT "${VESKARO_WINE_TEST_ENV};WINEQT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# The fault table's rows that exercise the transport (refused, cut mid-body,
# past the reply bound, late) and its hostile content; the rest of the table
# is the same logic as on Linux and stays there. Rows are chosen by QtTest's
# function:row arguments, one CTest entry per endpoint so they run side by side.
add_executable(tst_faultinjection ${CMAKE_CURRENT_LIST_DIR}/ui/tst_faultinjection.cpp)
target_link_libraries(tst_faultinjection PRIVATE veskaro_test_support)
set(_veskaro_fault_groups
  "appInfo=/app/info/" "versionInfo=/version/info/" "orderCreation=/order/wxchat_url/"
  "alipayCode=/order/ali_url/" "payStatus=/order/pay_status/" "orderLookup=/order/mobile/" "beacon=/hc")
foreach(group ${_veskaro_fault_groups})
  string(REPLACE "=" ";" group ${group})
  list(GET group 0 function)
  list(GET group 1 endpoint)
  set(rows "${function}:${endpoint} connection refused" "${function}:${endpoint} dropped mid-body")
  if(function STREQUAL "orderCreation")
    list(APPEND rows "${function}:${endpoint} reply 3 ticks late")
  elseif(function STREQUAL "payStatus")
    # Its 48 MB row sends 48 MB on every poll; under Wine the polls fall
    # behind the row's count. The bound is the same code as the others'.
    list(APPEND rows "${function}:${endpoint} replies 3 ticks late")
  endif()
  if(NOT function STREQUAL "payStatus")
    list(APPEND rows "${function}:${endpoint} 48 MB body")
  endif()
  add_test(NAME tst_faultinjection_${function} COMMAND tst_faultinjection ${rows})
  set_tests_properties(tst_faultinjection_${function} PROPERTIES
    ENVIRONMENT "${VESKARO_WINE_TEST_ENV};WINEQT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endforeach()
add_test(NAME tst_faultinjection_hostileContent COMMAND tst_faultinjection hostileContent)
set_tests_properties(tst_faultinjection_hostileContent PROPERTIES
  ENVIRONMENT "${VESKARO_WINE_TEST_ENV};WINEQT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# The update manifest's signature checked with CNG, on documents openssl and
# scripts/sign-update-manifest made on the Linux side for this run.
set(_veskaro_update_dir ${CMAKE_CURRENT_BINARY_DIR}/wine-update)
add_test(NAME wine_update_documents
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/windows/wine-update-fixture.sh ${_veskaro_update_dir}
          ${PROJECT_SOURCE_DIR}/scripts/sign-update-manifest)
set_tests_properties(wine_update_documents PROPERTIES FIXTURES_SETUP veskaro_wine_update TIMEOUT 60)
add_executable(tst_update_windows ${CMAKE_CURRENT_LIST_DIR}/windows/tst_update_windows.cpp)
target_link_libraries(tst_update_windows PRIVATE veskaro_net Qt5::Test)
target_compile_definitions(tst_update_windows PRIVATE VESKARO_UPDATE_FIXTURE_DIR="Z:${_veskaro_update_dir}")
add_test(NAME tst_update_windows COMMAND tst_update_windows)
set_tests_properties(tst_update_windows PROPERTIES FIXTURES_REQUIRED veskaro_wine_update
  ENVIRONMENT "${VESKARO_WINE_TEST_ENV};WINEQT_QPA_PLATFORM=offscreen" TIMEOUT 300)

# Which downloaded installer may run: signed installers made on the Linux side
# by osslsigncode with throw-away publishers, checked by WinVerifyTrust and by
# the signer certificate against a "running program" signed by publisher A.
set(_veskaro_installer_dir ${CMAKE_CURRENT_BINARY_DIR}/wine-installers)
add_test(NAME wine_update_installers
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/windows/wine-installer-fixture.sh ${_veskaro_installer_dir}
          $<TARGET_FILE:tst_update_windows>)
set_tests_properties(wine_update_installers PROPERTIES FIXTURES_SETUP veskaro_wine_update TIMEOUT 120)
target_compile_definitions(tst_update_windows PRIVATE VESKARO_INSTALLER_FIXTURE_DIR="Z:${_veskaro_installer_dir}")
