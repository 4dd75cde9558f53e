# Behaviour of the main window driven like a user against a fake shop on 127.0.0.1.
add_library(veskaro_flow_fixture STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ui/ShopWindowFixture.cpp ${CMAKE_CURRENT_LIST_DIR}/ui/ShopWindowFixture.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/UrlRecorder.cpp ${CMAKE_CURRENT_LIST_DIR}/ui/UrlRecorder.h)
target_link_libraries(veskaro_flow_fixture PUBLIC veskaro_test_support)

foreach(flow_test tst_dispatcher tst_purchaseflow tst_orderlookup tst_couponoffer)
  veskaro_add_test(${flow_test} ${CMAKE_CURRENT_LIST_DIR}/ui/${flow_test}.cpp)
  target_link_libraries(${flow_test} PRIVATE veskaro_flow_fixture)
endforeach()
# Finds the window's poll timer to make its ticks come sooner.
target_link_libraries(tst_purchaseflow PRIVATE veskaro_fault_fixture)
