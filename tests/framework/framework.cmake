# The framework's whole cycle driven through a small record window of the tests' own.
marvolan_add_test(record_window_ui UI SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/record_window_ui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmFrameworkTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmFrameworkTest.h
  ${CMAKE_CURRENT_LIST_DIR}/frmFrameworkTest.ui)
target_include_directories(record_window_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR})
