# Builds this directory's consumer with the library brought in by
# add_subdirectory, runs it, and checks that nothing but the library and the
# consumer was compiled: no tests, benchmarks, fuzzers, camgrab or examples.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCONFIG=... -DGENERATOR=...
#         [-DCXX_FLAGS=... -DEXE_LINKER_FLAGS=...]
#         [-DCXX_COMPILER=... | -DTOOLCHAIN_FILE=... -DEMULATOR=...]
#         -P check_subproject.cmake
cmake_minimum_required(VERSION 3.19)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
host_build_settings("")
set(build ${WORK_DIR}/build)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${build} ${configure_args}
  -DFILECAMERA_VIA=subdirectory -DFILECAMERA_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${build})
run_host("5 x 3, 45 bytes a frame" ${build}/consumer${exe} ${build}/picture.bmp)

# The targets whose objects were compiled, from CMakeFiles/<target>.dir.
file(GLOB_RECURSE objects RELATIVE ${build} ${build}/*.o ${build}/*.obj)
set(built "")
foreach(object IN LISTS objects)
  if(object MATCHES "CMakeFiles/([^/]+)\\.dir/")
    list(APPEND built ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES built)
list(SORT built)
# Both libraries hold the imaging code they share; the Windows one comes
# with its HEIF companion, the Linux one holds the imaging stand-in too.
if(TOOLCHAIN_FILE)
  set(expected consumer filecamera filecamera-heif filecamera_loader imaging_shared)
else()
  set(expected consumer filecamera filecamera_loader imaging imaging_shared)
endif()
if(NOT built STREQUAL expected)
  message(FATAL_ERROR "a subproject build compiled the objects of ${built}, not just ${expected}")
endif()
