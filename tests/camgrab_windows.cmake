# camgrab.exe under Wine, run as its users run it: names outside the ANSI
# code page and inside it, the empty name, the default card and --version.
#   cmake -DEMULATOR=... -DCAMGRAB=camgrab.exe -DCARD=testcard.png -DVERSION=1.0.0.2
#         -DWORK_DIR=... -P camgrab_windows.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
# A macro's ARGN drops empty arguments, so the name comes apart from it.
macro(camgrab name)
  execute_process(COMMAND ${EMULATOR} ${CAMGRAB} ${ARGN} "${name}" WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
endmacro()
macro(fail what)
  string(APPEND failures "\n${what}: exit ${code}, out '${out}', err '${err}'")
endmacro()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# Japanese, outside code page 1252, goes to the library as UTF-8; the French
# name in its code-page form.
foreach(name "写真.png" "café.png")
  file(COPY_FILE ${CARD} ${WORK_DIR}/${name})
  camgrab(${name} --json --grabs 0)
  string(JSON file ERROR_VARIABLE json_error GET "${out}" file)
  string(JSON width ERROR_VARIABLE json_error GET "${out}" width)
  if(NOT code EQUAL 0 OR NOT file STREQUAL name OR NOT width EQUAL 640)
    fail("--json ${name}")
  endif()
  camgrab(${name} --info)
  string(FIND "${out}" "file:        ${name}\n" at)
  if(NOT code EQUAL 0 OR NOT at EQUAL 0)
    fail("--info ${name}")
  endif()
  camgrab(missing-${name})
  if(NOT code EQUAL 1 OR NOT err STREQUAL "camgrab: no camera for 'missing-${name}': no such file\n")
    fail("missing-${name}")
  endif()
  # Cut inside its image data: the diagnosis reads the file under its name too.
  execute_process(COMMAND head -c 40 ${name} WORKING_DIRECTORY ${WORK_DIR} OUTPUT_FILE ${WORK_DIR}/cut-${name})
  camgrab(cut-${name})
  if(NOT code EQUAL 1 OR NOT err STREQUAL
     "camgrab: no camera for 'cut-${name}': a 640 x 480 PNG file that could not be decoded\n")
    fail("cut-${name}")
  endif()
endforeach()

camgrab("")
if(NOT code EQUAL 1 OR NOT err STREQUAL "camgrab: no camera for '': an empty file name\n")
  fail("an empty name")
endif()

# The card beside camgrab.exe, as the build tree has it (Wine's drive Z: is /).
execute_process(COMMAND ${EMULATOR} ${CAMGRAB} --json --grabs 0 WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(JSON file ERROR_VARIABLE json_error GET "${out}" file)
get_filename_component(beside ${CAMGRAB} DIRECTORY)
string(REPLACE "/" "\\" beside "Z:${beside}/testcard.png")
if(NOT code EQUAL 0 OR NOT file STREQUAL beside)
  fail("the default card, ${beside}")
endif()

execute_process(COMMAND ${EMULATOR} ${CAMGRAB} --version WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT out MATCHES "^camgrab ${VERSION}\nlibrary ${VERSION}: .*filecamera.dll\n$")
  fail("--version")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "camgrab under Wine:${failures}")
endif()
