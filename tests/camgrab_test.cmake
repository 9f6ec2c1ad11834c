# camgrab run as its users run it: a separate process, its output and exit
# status checked. Linux only: the tests start it through the shell.
if(NOT WIN32)
  filecamera_test(camgrab_test ${CMAKE_CURRENT_LIST_DIR}/camgrab_test.cpp)
  target_compile_definitions(camgrab_test PRIVATE
    CAMGRAB="$<TARGET_FILE:camgrab>" CAMGRAB_LIBRARY="$<TARGET_FILE:filecamera>")
  add_dependencies(camgrab_test camgrab)
endif()
