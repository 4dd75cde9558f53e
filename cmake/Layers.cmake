# veskaro_layer(<target> [WITHOUT <Qt module>...]): what every library of the
# client shares: includes from the project's top, no implicit casts from byte
# arrays, and in a fuzzing build the fuzzers' coverage. WITHOUT names Qt
# modules the layer may not use: it is linked without them, and since the Qt
# include root would still reach their headers as <QtWidgets/QWidget>, a
# folder of guard headers comes first on its include path whose module header
# (included first by every header of the module) stops the compile with a
# message naming the layer rule.
set(VESKARO_LAYER_GUARDS ${CMAKE_CURRENT_LIST_DIR}/layer-guards)

function(veskaro_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WITHOUT")
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_BYTEARRAY)
  target_compile_options(${target} PRIVATE ${VESKARO_FUZZ_COVERAGE})
  foreach(module ${arg_WITHOUT})
    if(NOT IS_DIRECTORY ${VESKARO_LAYER_GUARDS}/${module})
      message(FATAL_ERROR "veskaro_layer: no guard for Qt module ${module} in ${VESKARO_LAYER_GUARDS}")
    endif()
    target_include_directories(${target} BEFORE PRIVATE ${VESKARO_LAYER_GUARDS}/${module})
  endforeach()
endfunction()
