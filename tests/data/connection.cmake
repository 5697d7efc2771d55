# The driver that runs the connection paths which end the program, for test_connection_end.
add_executable(connection_driver ${CMAKE_CURRENT_LIST_DIR}/connection_driver.cpp)
set_target_properties(connection_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(connection_driver PRIVATE marvolan_core)
target_include_directories(connection_driver PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(test_connection_end connection_driver)
# The ODBC test runs the set-up tool on a data source it refuses.
add_dependencies(test_connection_odbc marvolan-setup)
