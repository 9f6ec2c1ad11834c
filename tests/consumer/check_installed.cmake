# Installs a build tree into a fresh prefix and builds hosts against it the
# ways users do: this directory's consumer through find_package and through
# pkg-config, the examples on their own, and on Windows a host of the MSVC
# ABI through the .def; then runs each, and the installed camgrab, on a
# picture.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCONFIG=...
#         -DGENERATOR=... -DEXPECTED="installed;files" [-DREADELF=...]
#         [-DCXX_FLAGS=... -DEXE_LINKER_FLAGS=...]
#         [-DCAMGRAB=camgrab] [-DCXX_COMPILER=... | -DTOOLCHAIN_FILE=... -DEMULATOR=...]
#         [-DMSVC_TARGET=... -DCLANGXX=... -DLLD_LINK=... -DMSVC_LINK_OPTIONS=...
#          -DDLLTOOL=... -DDLLTOOL_MACHINE=... -DKERNEL32=...]
#         -P check_installed.cmake
cmake_minimum_required(VERSION 3.19)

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

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${prefix})
foreach(file IN LISTS EXPECTED)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The hosts are compiled as the library was (sanitizers included: an
# instrumented library needs instrumented hosts).
set(configure_args -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
if(TOOLCHAIN_FILE)
  # A cross build searches only its root; the prefix joins it, as a user's
  # staging tree does.
  file(WRITE ${WORK_DIR}/toolchain.cmake
    "include(${TOOLCHAIN_FILE})\nlist(APPEND CMAKE_FIND_ROOT_PATH ${prefix})\n")
  # The hosts carry their own C++ runtime, as the DLL does, so Wine needs
  # no MinGW DLLs beside them.
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${WORK_DIR}/toolchain.cmake
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS} -static")
  # pkg-config must not offer the build machine's own .pc files.
  set(pkgconfig_search PKG_CONFIG_LIBDIR)
  set(exe .exe)
  set(library filecamera.dll)
else()
  list(APPEND configure_args -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
  set(pkgconfig_search PKG_CONFIG_PATH)
  set(library ${prefix}/${LIBDIR}/libfilecamera.so.1)
endif()

# Each way in sees only its own search path: the package through the
# prefix, pkg-config through its search variable.
set(package_env ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_PATH --unset=PKG_CONFIG_LIBDIR)
set(pkgconfig_env ${CMAKE_COMMAND} -E env --unset=CMAKE_PREFIX_PATH
  ${pkgconfig_search}=${prefix}/${LIBDIR}/pkgconfig)
set(package_args -DCMAKE_PREFIX_PATH=${prefix} -DFILECAMERA_VIA=package)
set(pkgconfig_args -DFILECAMERA_VIA=pkg-config)

foreach(via IN ITEMS package pkgconfig)
  set(build ${WORK_DIR}/consumer-${via})
  run(${${via}_env} ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${build}
    ${configure_args} ${${via}_args})
  run(${CMAKE_COMMAND} --build ${build})
  if(TOOLCHAIN_FILE)
    # A Windows host carries the DLL beside itself.
    file(COPY ${prefix}/${BINDIR}/filecamera.dll DESTINATION ${build})
  elseif(READELF)
    # Linked by its SONAME, so a later 1.x replaces it without a rebuild.
    run(${READELF} -d ${build}/consumer)
    if(NOT run_output MATCHES "NEEDED[^\n]*\\[libfilecamera\\.so\\.1\\]")
      message(FATAL_ERROR "consumer (${via}) does not need libfilecamera.so.1:\n${run_output}")
    endif()
  endif()
  run_host("5 x 3, 45 bytes a frame" ${build}/consumer${exe} ${build}/picture.bmp)
endforeach()

# The examples, as their own project against the package.
set(build ${WORK_DIR}/examples)
run(${package_env} ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${build}
  ${configure_args} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${build})
if(TOOLCHAIN_FILE)
  file(COPY ${prefix}/${BINDIR}/filecamera.dll DESTINATION ${build})
endif()
set(picture ${WORK_DIR}/consumer-package/picture.bmp)
run_host("5 x 3, 45 bytes a frame" ${build}/link_at_build_time${exe} ${picture})
run_host("5 x 3, 45 bytes a frame" ${build}/load_at_run_time${exe} ${library} ${picture})

if(MSVC_TARGET)
  # An MSVC-built host links an import library that its own tools make from
  # the installed .def.
  if(NOT DLLTOOL)
    message(FATAL_ERROR "llvm-dlltool not found: install Debian's llvm-14")
  endif()
  set(build ${WORK_DIR}/msvc)
  file(MAKE_DIRECTORY ${build})
  file(COPY ${prefix}/${BINDIR}/filecamera.dll ${picture} DESTINATION ${build})
  run(${DLLTOOL} -m ${DLLTOOL_MACHINE} -d ${prefix}/${LIBDIR}/filecamera.def -l ${build}/filecamera.lib)
  run(${CLANGXX} --target=${MSVC_TARGET} -O1 -fno-builtin -fno-exceptions -fno-rtti
    -I${prefix}/${INCLUDEDIR} -c ${SOURCE_DIR}/tests/consumer/msvc_linked_host.cpp -o ${build}/host.obj)
  run(${LLD_LINK} /nologo /nodefaultlib ${MSVC_LINK_OPTIONS} /entry:HostMain /subsystem:console
    /out:${build}/host.exe ${build}/host.obj ${build}/filecamera.lib ${KERNEL32})
  execute_process(COMMAND ${EMULATOR} ${build}/host.exe WORKING_DIRECTORY ${build} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the MSVC-ABI host linked through filecamera.def failed (${status})")
  endif()
endif()

if(CAMGRAB)
  # Installed in bin/, it still finds the library.
  run_host("5 x 3, 45 bytes a frame" ${prefix}/${BINDIR}/${CAMGRAB} --grabs 1 ${picture})
endif()
