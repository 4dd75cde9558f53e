# Behaviour of the main window driven like a user against a fake shop on 127.0.0.1.
foreach(flow_test tst_dispatcher tst_purchaseflow tst_orderlookup tst_couponoffer)
  veskaro_add_test(${flow_test} ${CMAKE_CURRENT_LIST_DIR}/ui/${flow_test}.cpp)
endforeach()
# Finds the window's poll timer to make its ticks come sooner.
