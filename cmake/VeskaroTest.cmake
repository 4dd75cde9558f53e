# The one way the client's tests are registered, on Linux and in the Windows
# cross build (there CTest runs them under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR, see cmake/mingw-w64-x86_64-posix.cmake).
#
# veskaro_add_test(<name> SOURCES <file>...
#                  LINUX_ONLY | WINDOWS_TOO | WINDOWS_ONLY
#                  [LIBS <library>...] [ARGS <argument>...] [LABELS <label>...]
#                  [ENVIRONMENT <VAR=value>...] [QPA <platform>] [TIMEOUT <seconds>]
#                  [NO_TOOLKIT] [PROGRAM_ONLY])
#   Builds the QtTest program <name> from SOURCES, linked with the test toolkit
#   (unless NO_TOOLKIT) and LIBS, and registers the test <name> running it with
#   ARGS in the platform's test environment (below). PROGRAM_ONLY builds the
#   program alone, for several runs registered with veskaro_add_test_command.
#   The platform keyword says in which builds it exists at all.
#
# veskaro_add_test_command(<name> COMMAND <program> <argument>...
#                          LINUX_ONLY | WINDOWS_TOO | WINDOWS_ONLY
#                          [LABELS ...] [ENVIRONMENT ...] [QPA ...] [TIMEOUT ...] [PLAIN])
#   Registers a test that runs a command: a test program by target name (under
#   Wine in the Windows build), a script, a check. PLAIN leaves the environment
#   alone and sets no time limit unless TIMEOUT says one: for checks that start
#   no Qt program.
#
# The environment:
#   Linux   QT_QPA_PLATFORM=<QPA, offscreen by default> and a HOME (and XDG
#           config folder) of the test's own, so tests running at once never
#           share settings, caches or a desktop folder; then ENVIRONMENT.
#   Windows WINEPATH (Qt's DLLs and the mingw runtime), the log on stderr and
#           WINEQT_QPA_PLATFORM=<QPA>: Wine hands no QT_* variable to the
#           program but turns WINEQT_* into QT_*, and without
#           FORCE_STDERR_LOGGING a program with a GUI entry logs only to the
#           Windows debug channel. HOME and WINEPREFIX are the scratch folder
#           scripts/windows test makes for the whole run.
# Every test runs in the tests' build folder, where the programs are built too,
# whatever source folder registers it; the default time limit is 300 s.
#
# veskaro_test_authority(<folder-var> FOLDER <name> KEY <openssl -newkey arguments>...
#                        SUBJECT <common name>)
#   The pinned test authority: a certificate authority made once per build
#   folder by openssl in <tests build folder>/<name> (pin-ca.pem, pin-ca.key;
#   its key never leaves it). Sets <folder-var> to that folder.
#
# veskaro_add_open_traces(<test> <folder> TRACED <function>... CONTROL <function>...)
#   <test>_trace: with strace on the file calls of the whole process (under
#   Wine: of Wine's processes, where a network path \\evil.example\share is
#   WINEPREFIX/dosdevices/unc/evil.example/share), the TRACED test functions
#   look up no file planted in <tests build folder>/planted/<folder>;
#   <test>_control: the same trace sees the CONTROL functions look one up, so
#   a trace that sees nothing cannot pass the first. Needs strace; under Wine
#   the program and both runs take turns at the prefix's one network path.
#
# VESKARO_TEST_COSTS: "<test>:<seconds>" entries; a test registered here with
# an entry gets it as its COST, so the longest suites start first.

set(VESKARO_TEST_BINARY_DIR ${PROJECT_BINARY_DIR}/tests)
set(VESKARO_TEST_HOME ${VESKARO_TEST_BINARY_DIR}/home)
if(WIN32)
  # Wine reads the Linux file system as drive Z:.
  set(VESKARO_TEST_DRIVE "Z:")
  # WINEPATH is itself a ";" list.
  string(REPLACE ";" "\\;" _veskaro_winepath "${VESKARO_WINEPATH}")
  set(VESKARO_WINE_TEST_ENV "WINEPATH=${_veskaro_winepath}" "WINEQT_FORCE_STDERR_LOGGING=1" "WINEDEBUG=-all")
else()
  set(VESKARO_TEST_DRIVE "")
endif()

# True (in <out>) when a test of these platform keywords exists in this build.
function(_veskaro_test_platform out linux_only windows_too windows_only)
  set(count 0)
  foreach(flag linux_only windows_too windows_only)
    if(${flag})
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "a test names exactly one of LINUX_ONLY, WINDOWS_TOO and WINDOWS_ONLY")
  endif()
  if(WIN32)
    set(here ${windows_too} ${windows_only})
  else()
    set(here ${linux_only} ${windows_too})
  endif()
  if("TRUE" IN_LIST here)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Test properties by the platform's rules; used by both functions below.
function(_veskaro_test_properties name plain qpa timeout labels environment)
  # Built as one quoted string: WINEPATH's own "\\;" must survive.
  if(NOT plain)
    if(NOT qpa)
      set(qpa offscreen)
    endif()
    if(WIN32)
      set(env "${VESKARO_WINE_TEST_ENV};WINEQT_QPA_PLATFORM=${qpa}")
    else()
      file(MAKE_DIRECTORY ${VESKARO_TEST_HOME}/${name})
      set(env "QT_QPA_PLATFORM=${qpa};HOME=${VESKARO_TEST_HOME}/${name};XDG_CONFIG_HOME=${VESKARO_TEST_HOME}/${name}/.config")
    endif()
    if(environment)
      string(APPEND env ";${environment}")
    endif()
    set(environment "${env}")
    if(NOT timeout)
      set(timeout 300)
    endif()
  endif()
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
  if(timeout)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  foreach(entry ${VESKARO_TEST_COSTS})
    if(entry MATCHES "^${name}:([0-9]+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

function(veskaro_add_test_command name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LINUX_ONLY;WINDOWS_TOO;WINDOWS_ONLY;PLAIN" "QPA;TIMEOUT"
    "COMMAND;LABELS;ENVIRONMENT")
  _veskaro_test_platform(here "${arg_LINUX_ONLY}" "${arg_WINDOWS_TOO}" "${arg_WINDOWS_ONLY}")
  if(NOT here)
    return()
  endif()
  if(NOT arg_COMMAND)
    message(FATAL_ERROR "veskaro_add_test_command(${name}): no COMMAND")
  endif()
  add_test(NAME ${name} COMMAND ${arg_COMMAND} WORKING_DIRECTORY ${VESKARO_TEST_BINARY_DIR})
  _veskaro_test_properties(${name} "${arg_PLAIN}" "${arg_QPA}" "${arg_TIMEOUT}" "${arg_LABELS}"
    "${arg_ENVIRONMENT}")
endfunction()

function(veskaro_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LINUX_ONLY;WINDOWS_TOO;WINDOWS_ONLY;NO_TOOLKIT;PROGRAM_ONLY"
    "QPA;TIMEOUT" "SOURCES;LIBS;ARGS;LABELS;ENVIRONMENT")
  _veskaro_test_platform(here "${arg_LINUX_ONLY}" "${arg_WINDOWS_TOO}" "${arg_WINDOWS_ONLY}")
  if(NOT here)
    return()
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "veskaro_add_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VESKARO_TEST_BINARY_DIR})
  if(NOT arg_NO_TOOLKIT)
    target_link_libraries(${name} PRIVATE veskaro_test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  if(arg_PROGRAM_ONLY)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name} ${arg_ARGS} WORKING_DIRECTORY ${VESKARO_TEST_BINARY_DIR})
  _veskaro_test_properties(${name} FALSE "${arg_QPA}" "${arg_TIMEOUT}" "${arg_LABELS}" "${arg_ENVIRONMENT}")
endfunction()

function(veskaro_test_authority out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER;SUBJECT" "KEY")
  find_program(VESKARO_OPENSSL openssl REQUIRED)
  set(folder ${VESKARO_TEST_BINARY_DIR}/${arg_FOLDER})
  if(NOT EXISTS ${folder}/pin-ca.pem OR NOT EXISTS ${folder}/pin-ca.key)
    file(MAKE_DIRECTORY ${folder})
    execute_process(
      COMMAND ${VESKARO_OPENSSL} req -x509 -newkey ${arg_KEY} -nodes -sha256 -days 3650
              -subj "/CN=${arg_SUBJECT}"
              -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
              -keyout ${folder}/pin-ca.key -out ${folder}/pin-ca.pem
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "openssl could not make the ${arg_SUBJECT}")
    endif()
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

function(veskaro_add_open_traces test folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "TRACED;CONTROL")
  find_program(VESKARO_STRACE strace)
  if(NOT VESKARO_STRACE)
    return()
  endif()
  set(trace sh ${PROJECT_SOURCE_DIR}/tests/net/trace-opens.sh)
  set(planted ${VESKARO_TEST_BINARY_DIR}/planted/${folder})
  set(wine "")
  if(WIN32)
    set(wine ${VESKARO_WINE})
  endif()
  veskaro_add_test_command(${test}_trace WINDOWS_TOO
    COMMAND ${trace} none ${planted} ${wine} $<TARGET_FILE:${test}> ${arg_TRACED})
  veskaro_add_test_command(${test}_control WINDOWS_TOO
    COMMAND ${trace} some ${planted}-control ${wine} $<TARGET_FILE:${test}> ${arg_CONTROL})
  if(WIN32)
    set_tests_properties(${test} ${test}_trace ${test}_control PROPERTIES RESOURCE_LOCK veskaro_wine_unc_share)
  endif()
endfunction()
