# The update tests: zlib to make archives, a driver that runs a signed update for real, the updater
# program and a copy of the start-up driver that holds the single-instance lock.
target_link_libraries(test_updates PRIVATE PkgConfig::ZLIB)
target_link_libraries(test_update_handoff PRIVATE PkgConfig::ZLIB)
add_executable(update_driver ${CMAKE_CURRENT_LIST_DIR}/update_driver.cpp)
set_target_properties(update_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(update_driver PRIVATE marvolan_core)
add_dependencies(test_updates update_driver)
target_compile_definitions(test_updates PRIVATE UPDATE_DRIVER="$<TARGET_FILE:update_driver>")
add_dependencies(test_update_handoff updapp instance_driver)
target_compile_definitions(test_update_handoff PRIVATE UPDAPP="$<TARGET_FILE:updapp>"
  INSTANCE_DRIVER="$<TARGET_FILE:instance_driver>")
# The running copies of the server tests: each holds a roster entry on a database file until killed.
add_executable(roster_holder ${CMAKE_CURRENT_LIST_DIR}/roster_holder.cpp)
set_target_properties(roster_holder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(roster_holder PRIVATE marvolan_core)
add_dependencies(test_logged_users_ui roster_holder)
target_compile_definitions(test_logged_users_ui PRIVATE MARVOLAN_ROSTER_HOLDER="$<TARGET_FILE:roster_holder>")
add_dependencies(test_network_upgrade roster_holder)
target_compile_definitions(test_network_upgrade PRIVATE MARVOLAN_ROSTER_HOLDER="$<TARGET_FILE:roster_holder>")
add_dependencies(test_server_runs roster_holder)
target_compile_definitions(test_server_runs PRIVATE MARVOLAN_ROSTER_HOLDER="$<TARGET_FILE:roster_holder>")
# The upgrade answered Cancel, ended by the program's own terminator.
add_executable(upgrade_driver ${CMAKE_CURRENT_LIST_DIR}/upgrade_driver.cpp)
set_target_properties(upgrade_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(upgrade_driver PRIVATE marvolan_core)
target_include_directories(upgrade_driver PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_dependencies(test_network_upgrade upgrade_driver)
# The copies of the connected-users test on a server: each holds two sessions with its roster rows.
add_executable(server_copy ${CMAKE_CURRENT_LIST_DIR}/server_copy.cpp)
set_target_properties(server_copy PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(server_copy PRIVATE marvolan_core)
add_dependencies(test_connected_copies_ui server_copy)
target_compile_definitions(test_connected_copies_ui PRIVATE MARVOLAN_SERVER_COPY="$<TARGET_FILE:server_copy>")
