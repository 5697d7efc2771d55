# The include layers: the checker refuses an upward include in a small tree of its own and passes src/.
add_test(NAME layer_check
  COMMAND ${CMAKE_COMMAND} -DCHECKER=${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
          -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/layer_check
          -P ${CMAKE_CURRENT_LIST_DIR}/scripts/layer_check_test.cmake)
