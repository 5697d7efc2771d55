# The main window's and the login dialog's close boxes end the program: checked in a driver process.
add_executable(mainwindow_driver ${CMAKE_CURRENT_LIST_DIR}/mainwindow_driver.cpp)
set_target_properties(mainwindow_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(mainwindow_driver PRIVATE marvolan_ui)
marvolan_add_test(test_mainwindow_ends SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwindow_ends.cpp)
add_dependencies(test_mainwindow_ends mainwindow_driver)
target_compile_definitions(test_mainwindow_ends PRIVATE MAINWINDOW_DRIVER="$<TARGET_FILE:mainwindow_driver>")
