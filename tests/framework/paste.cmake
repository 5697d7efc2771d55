# A middle click pastes only where the window system has a selection clipboard: the paste test runs once
# more on an X server of its own, where xvfb-run is installed.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME test_paste_guard_ui_x11 COMMAND ${XVFB_RUN} -a $<TARGET_FILE:test_paste_guard_ui>)
  set_tests_properties(test_paste_guard_ui_x11 PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;MARVOLAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    TIMEOUT 300)
endif()
