# Every fuzz target's entry function, built with a plain main that replays the
# kept crash inputs (fuzz/regressions/<target>) and the seed corpus
# (fuzz/corpus/<target>), so a fixed crash stays fixed in the normal suite.
set(VESKARO_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
include(${VESKARO_FUZZ_DIR}/FuzzTargets.cmake)

foreach(target ${VESKARO_FUZZ_TARGETS})
  add_executable(${target}_replay ${VESKARO_FUZZ_DIR}/${target}.cpp ${VESKARO_FUZZ_DIR}/FuzzReplayMain.cpp)
  target_link_libraries(${target}_replay PRIVATE veskaro_ui)
  if(target STREQUAL "fuzz_dispatcher")
    target_link_libraries(${target}_replay PRIVATE veskaro_test_support)
  endif()
  add_test(NAME ${target}_replay
    COMMAND ${target}_replay ${VESKARO_FUZZ_DIR}/regressions/${target} ${VESKARO_FUZZ_DIR}/corpus/${target})
  veskaro_test_environment(${target}_replay)
  set_tests_properties(${target}_replay PROPERTIES TIMEOUT 300)
endforeach()
