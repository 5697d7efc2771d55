# Picture driver of the incident window (not a test): draws the window with the demo data into PNG files,
# to look at it as a user would. Run under a display: incident_window_shot <output folder>.
add_executable(incident_window_shot ${CMAKE_CURRENT_LIST_DIR}/incident_window_shot.cpp)
set_target_properties(incident_window_shot PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(incident_window_shot PRIVATE marvolan_ui marvolan_testsupport)
