# The real client window against the real stand-in shop process.
find_package(SQLite3)
find_program(VESKARO_ZBARIMG zbarimg)
if(TARGET veskaro-demo-shop AND SQLite3_FOUND AND VESKARO_ZBARIMG)
  veskaro_add_test(tst_purchase_e2e e2e/tst_purchase_e2e.cpp e2e/LocalShop.cpp e2e/LocalShop.h)
  target_link_libraries(tst_purchase_e2e PRIVATE SQLite::SQLite3)
  target_compile_definitions(tst_purchase_e2e PRIVATE
    VESKARO_SHOP_EXECUTABLE="$<TARGET_FILE:veskaro-demo-shop>"
    VESKARO_ZBARIMG="${VESKARO_ZBARIMG}")
  add_dependencies(tst_purchase_e2e veskaro-demo-shop)

  # The same over HTTPS, with certificates the test makes.
  veskaro_add_test(tst_purchase_tls_e2e e2e/tst_purchase_tls_e2e.cpp e2e/LocalShop.cpp e2e/LocalShop.h)
  target_link_libraries(tst_purchase_tls_e2e PRIVATE SQLite::SQLite3)
  target_compile_definitions(tst_purchase_tls_e2e PRIVATE
    VESKARO_SHOP_EXECUTABLE="$<TARGET_FILE:veskaro-demo-shop>"
    VESKARO_ZBARIMG="${VESKARO_ZBARIMG}")
  add_dependencies(tst_purchase_tls_e2e veskaro-demo-shop)
else()
  message(STATUS "End-to-end purchase test left out: needs the shop target, SQLite3 and zbarimg")
endif()
