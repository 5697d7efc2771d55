# The message boxes are looked at on the two smallest screens a user is expected to have: the test's own
# entry at 1280x1024 and a second one at 1024x768.
foreach(_screen IN ITEMS 1280x1024 1024x768)
  string(REPLACE "x" ";" _wh ${_screen})
  list(GET _wh 0 _w)
  list(GET _wh 1 _h)
  set(_config ${CMAKE_CURRENT_BINARY_DIR}/screen-${_screen}.json)
  file(WRITE ${_config}
    "{ \"screens\": [ { \"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": ${_w}, \"height\": ${_h}, \"logicalDpi\": 96 } ] }\n")
  if(_screen STREQUAL "1280x1024")
    set(_name test_message_boxes_ui)
  else()
    set(_name test_message_boxes_ui_${_screen})
    add_test(NAME ${_name} COMMAND test_message_boxes_ui)
  endif()
  set_tests_properties(${_name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen:configfile=${_config};MARVOLAN_TEST_SCREEN=${_screen};MARVOLAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    TIMEOUT 300)
endforeach()
