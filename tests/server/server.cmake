# The running copies of the server tests: each holds a roster entry on a database file until killed.
add_executable(roster_holder ${CMAKE_CURRENT_LIST_DIR}/roster_holder.cpp)
set_target_properties(roster_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(roster_holder PRIVATE marvolan_core)
add_dependencies(test_logged_users_ui roster_holder)
target_compile_definitions(test_logged_users_ui PRIVATE MARVOLAN_ROSTER_HOLDER="$<TARGET_FILE:roster_holder>")
add_dependencies(test_network_upgrade roster_holder)
target_compile_definitions(test_network_upgrade PRIVATE MARVOLAN_ROSTER_HOLDER="$<TARGET_FILE:roster_holder>")
# The upgrade answered Cancel, ended by the program's own terminator.
add_executable(upgrade_driver ${CMAKE_CURRENT_LIST_DIR}/upgrade_driver.cpp)
set_target_properties(upgrade_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(upgrade_driver PRIVATE marvolan_core)
add_dependencies(test_network_upgrade upgrade_driver)
