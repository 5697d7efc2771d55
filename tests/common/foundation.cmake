# The error-report test runs the program's ends in a driver process of its own.
add_executable(error_driver ${CMAKE_CURRENT_LIST_DIR}/error_driver.cpp)
set_target_properties(error_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(error_driver PRIVATE marvolan_core)
add_dependencies(test_error_report error_driver)
target_compile_definitions(test_error_report PRIVATE ERROR_DRIVER="$<TARGET_FILE:error_driver>")
