# The client's layers (api <- net <- ui <- app): no folder includes a header of
# a layer above it, and a widget or network header in api/ stops the compile.
add_test(NAME layer_includes
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/layers/check-includes.cmake)
set_tests_properties(layer_includes PROPERTIES TIMEOUT 60)

# One file per forbidden module, compiled the way api/ is; built only by the
# tests, which pass when the compile stops at the guard's own message.
foreach(module ${VESKARO_API_WITHOUT})
  string(TOLOWER ${module} lower)
  set(probe veskaro_api_${lower}_probe)
  add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/layers/uses_${lower}.cpp)
  target_link_libraries(${probe} PRIVATE Qt5::Core)
  veskaro_layer(${probe} WITHOUT ${VESKARO_API_WITHOUT})
  add_test(NAME api_refuses_${lower}
    COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target ${probe})
  set_tests_properties(api_refuses_${lower} PROPERTIES
    PASS_REGULAR_EXPRESSION "Qt ${module} may not be used here"
    RESOURCE_LOCK veskaro_build_tree TIMEOUT 120)
endforeach()

# Every request of the client goes through net/RequestGate: no other file
# holds a network access manager or a socket. The probe tree holds one that
# does, and the check must name it.
add_test(NAME requests_through_gate
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/layers/check-requests.cmake)
add_test(NAME requests_around_gate_refused
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/layers/request-probe
          -P ${CMAKE_CURRENT_LIST_DIR}/layers/check-requests.cmake)
set_tests_properties(requests_through_gate requests_around_gate_refused PROPERTIES TIMEOUT 60)
set_tests_properties(requests_around_gate_refused PROPERTIES
  PASS_REGULAR_EXPRESSION "network requests made around net/RequestGate:.*net/SideDoor.cpp:2: #include <QNetworkAccessManager>.*net/SideDoor.cpp:8: manager.get")
