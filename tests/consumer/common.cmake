# Shared by the consumer checks: running commands, and building host
# projects the way the library was built.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Runs a built host; EXPECT is a pattern its output must match.
function(run_host expect)
  run(${EMULATOR} ${ARGN})
  if(NOT run_output MATCHES "${expect}")
    message(FATAL_ERROR "${ARGN}: expected \"${expect}\", got:\n${run_output}")
  endif()
endfunction()

# Sets configure_args for a host project compiled as the library was
# (sanitizers included: an instrumented library needs instrumented hosts),
# and exe, the suffix of its programs. A cross build finds FileCamera only
# inside its root, so PREFIX, where it lies, joins the root, as a user's
# staging tree does.
macro(host_build_settings prefix)
  set(configure_args -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
  if(TOOLCHAIN_FILE)
    file(WRITE ${WORK_DIR}/toolchain.cmake
      "include(${TOOLCHAIN_FILE})\nlist(APPEND CMAKE_FIND_ROOT_PATH ${prefix})\n")
    # The hosts carry their own C++ runtime, as the DLL does, so Wine needs
    # no MinGW DLLs beside them.
    list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${WORK_DIR}/toolchain.cmake
      "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS} -static")
    set(exe .exe)
  else()
    list(APPEND configure_args -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
      "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
    set(exe "")
  endif()
endmacro()
