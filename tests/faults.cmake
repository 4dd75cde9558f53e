# The main window against a shop that fails in every way the network can:
# refused connections, HTTP errors, cut bodies, late, huge and garbled replies.
# One CTest entry per group of rows, so the groups run side by side under ctest -j.
add_executable(tst_faultinjection ${CMAKE_CURRENT_LIST_DIR}/ui/tst_faultinjection.cpp)
target_link_libraries(tst_faultinjection PRIVATE veskaro_test_support)
foreach(group defaultPollInterval appInfo versionInfo orderCreation alipayCode payStatus orderLookup beacon hostileContent)
  add_test(NAME tst_faultinjection_${group} COMMAND tst_faultinjection ${group})
  veskaro_test_environment(tst_faultinjection_${group})
  set_tests_properties(tst_faultinjection_${group} PROPERTIES TIMEOUT 300)
endforeach()
