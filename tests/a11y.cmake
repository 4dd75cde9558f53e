# Keyboard use, screen-reader names and high-DPI pictures.
foreach(a11y_test tst_keyboard tst_accessibility)
  veskaro_add_test(${a11y_test} ${CMAKE_CURRENT_LIST_DIR}/ui/${a11y_test}.cpp)
endforeach()

# Runs itself at several QT_SCALE_FACTORs and compares the pictures and the layout.
veskaro_add_test(tst_highdpi ${CMAKE_CURRENT_LIST_DIR}/ui/tst_highdpi.cpp)

# The running program read by a real screen-reader client (pyatspi over the
# at-spi2-core accessibility bus) under a virtual display, against the stand-in shop.
if(UNIX AND NOT APPLE AND TARGET veskaro-demo-shop)
  add_test(NAME tst_atspi
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/a11y/atspi-check.sh
            $<TARGET_FILE:veskaro-assistant> $<TARGET_FILE:veskaro-demo-shop>)
  set_tests_properties(tst_atspi PROPERTIES TIMEOUT 300)
endif()
