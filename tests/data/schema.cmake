# The set-up tool's test runs the tool itself.
if(TARGET test_setup)
  add_dependencies(test_setup marvolan-setup)
endif()
