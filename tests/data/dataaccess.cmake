# The copy that saves incidents, run several times at once by test_concurrency.
add_executable(concurrency_driver ${CMAKE_CURRENT_LIST_DIR}/concurrency_driver.cpp)
set_target_properties(concurrency_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(concurrency_driver PRIVATE marvolan_testsupport)
add_dependencies(test_concurrency concurrency_driver)
target_compile_definitions(test_concurrency PRIVATE
  MARVOLAN_CONCURRENCY_DRIVER="$<TARGET_FILE:concurrency_driver>")
