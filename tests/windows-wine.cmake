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
  VESKARO_TEST_DEFAULT_BEACON_URL="${VESKARO_DEFAULT_BEACON_URL}")
veskaro_add_wine_test(tst_httpclient ${CMAKE_CURRENT_LIST_DIR}/net/tst_httpclient.cpp)
veskaro_add_wine_test(tst_imagefetchers ${CMAKE_CURRENT_LIST_DIR}/net/tst_imagefetchers.cpp)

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
  add_test(NAME wine_tls_shops_start COMMAND sh ${_veskaro_tls_fixture} start ${_veskaro_tls_dir} ${VESKARO_LINUX_SHOP})
  add_test(NAME wine_tls_shops_stop COMMAND sh ${_veskaro_tls_fixture} stop ${_veskaro_tls_dir})
  set_tests_properties(wine_tls_shops_start PROPERTIES FIXTURES_SETUP veskaro_wine_tls_shops TIMEOUT 60)
  set_tests_properties(wine_tls_shops_stop PROPERTIES FIXTURES_CLEANUP veskaro_wine_tls_shops TIMEOUT 30)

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
  add_test(NAME tst_purchase_tls_windows_records COMMAND sh ${_veskaro_tls_fixture} records ${_veskaro_tls_dir})
  set_tests_properties(tst_purchase_tls_windows_records PROPERTIES
    FIXTURES_REQUIRED veskaro_wine_tls_shops DEPENDS tst_purchase_tls_windows TIMEOUT 30)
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
