# The start-up pair for Windows, built by the same mingw toolchain as the
# program: a bare Qt window and the client's start-up steps. scripts/windows
# bench runs them under Wine (bench/run_bench_windows.py).
add_executable(veskaro-bench-bare-window WIN32 ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/FirstFrameProbe.cpp ${CMAKE_CURRENT_LIST_DIR}/support/ProcessProbe.cpp)
target_include_directories(veskaro-bench-bare-window PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(veskaro-bench-bare-window PRIVATE Qt5::Widgets psapi)

add_executable(veskaro-bench-startup-client WIN32 ${CMAKE_CURRENT_LIST_DIR}/startup_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/FirstFrameProbe.cpp ${CMAKE_CURRENT_LIST_DIR}/support/ProcessProbe.cpp)
target_include_directories(veskaro-bench-startup-client PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(veskaro-bench-startup-client PRIVATE veskaro_app veskaro_test_support psapi)
