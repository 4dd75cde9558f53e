# The main window against a shop that fails in every way the network can:
# refused connections, HTTP errors, cut bodies, slow, huge and garbled replies.
add_library(veskaro_fault_fixture STATIC
  ${CMAKE_CURRENT_LIST_DIR}/faults/FaultShop.cpp ${CMAKE_CURRENT_LIST_DIR}/faults/FaultShop.h)
target_link_libraries(veskaro_fault_fixture PUBLIC veskaro_test_support)

veskaro_add_test(tst_faultinjection ${CMAKE_CURRENT_LIST_DIR}/ui/tst_faultinjection.cpp)
target_link_libraries(tst_faultinjection PRIVATE veskaro_fault_fixture)
