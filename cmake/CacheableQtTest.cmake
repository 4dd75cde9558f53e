# Qt Test puts the absolute build folder into every test's flags
# (QT_TESTCASE_BUILDDIR, read only by QFINDTESTDATA, which no test here uses),
# so a clone at another path would compile every test anew instead of taking
# it from ccache. A fixed value keeps the flags the same in every clone.
# Included right after find_package(Qt5 ... Test) in each folder that finds it.
get_target_property(_veskaro_test_defs Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
if(_veskaro_test_defs)
  list(FILTER _veskaro_test_defs EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
  list(APPEND _veskaro_test_defs "QT_TESTCASE_BUILDDIR=\".\"")
  set_target_properties(Qt5::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_veskaro_test_defs}")
endif()
