# camgrab run as its users run it: a separate process, its output and exit
# status checked. On Linux started through the shell; on Windows under Wine
# from a script, for names the ANSI code page cannot spell.
if(NOT WIN32)
  filecamera_test(camgrab_test ${CMAKE_CURRENT_LIST_DIR}/camgrab_test.cpp)
  target_compile_definitions(camgrab_test PRIVATE
    CAMGRAB="$<TARGET_FILE:camgrab>" CAMGRAB_LIBRARY="$<TARGET_FILE:filecamera>"
    CAMGRAB_VERSION="${PROJECT_VERSION}" PYTHON3="${PYTHON3_PROGRAM}")
  add_dependencies(camgrab_test camgrab)
else()
  add_test(NAME camgrab_windows COMMAND ${CMAKE_COMMAND} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
    -DCAMGRAB=$<TARGET_FILE:camgrab> -DCARD=${PROJECT_SOURCE_DIR}/samples/testcard.png
    -DVERSION=${PROJECT_VERSION} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/camgrab_windows
    -P ${CMAKE_CURRENT_LIST_DIR}/camgrab_windows.cmake)
endif()
