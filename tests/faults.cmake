# The main window against a shop that fails in every way the network can:
# refused connections, HTTP errors, cut bodies, slow, huge and garbled replies.
add_library(veskaro_fault_fixture STATIC
  ${CMAKE_CURRENT_LIST_DIR}/faults/FaultShop.cpp ${CMAKE_CURRENT_LIST_DIR}/faults/FaultShop.h
  ${CMAKE_CURRENT_LIST_DIR}/faults/PollTicks.cpp ${CMAKE_CURRENT_LIST_DIR}/faults/PollTicks.h)
target_link_libraries(veskaro_fault_fixture PUBLIC veskaro_test_support)

veskaro_add_test(tst_faultinjection ${CMAKE_CURRENT_LIST_DIR}/ui/tst_faultinjection.cpp)
target_link_libraries(tst_faultinjection PRIVATE veskaro_fault_fixture)
# Each row waits for its outcome and then watches a quiet poll tick; the sanitizer
# build takes several times as long as a plain one.
set_tests_properties(tst_faultinjection PROPERTIES TIMEOUT 900)
