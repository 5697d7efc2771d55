# Real copies of a small start-up program for the single-instance test.
add_executable(instance_driver ${CMAKE_CURRENT_LIST_DIR}/instance_driver.cpp)
set_target_properties(instance_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(instance_driver PRIVATE marvolan_core)
add_dependencies(test_single_instance instance_driver)
target_compile_definitions(test_single_instance PRIVATE INSTANCE_DRIVER="$<TARGET_FILE:instance_driver>")
