# Installs a build tree into a fresh prefix, or unpacks the package cpack
# makes of it, and builds hosts against that tree the ways users do: this
# directory's consumer through find_package and through pkg-config, the
# examples on their own, and on Windows a host of the MSVC ABI through the
# installed filecamera.lib; then runs each, and the installed camgrab, on a
# picture.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCONFIG=...
#         -DGENERATOR=... -DEXPECTED=installed,files -DDATADIR=...
#         [-DPACKAGE=deb|zip -DUNPACK=dpkg-deb|unzip [-DDEPENDS=package,names]]
#         [-DREADELF=...] [-DCXX_FLAGS=... -DEXE_LINKER_FLAGS=...]
#         [-DCAMGRAB=camgrab] [-DCXX_COMPILER=... | -DTOOLCHAIN_FILE=... -DEMULATOR=...]
#         [-DMSVC_TARGET=... -DCLANGXX=... -DLLD_LINK=... -DMSVC_LINK_OPTIONS=... -DKERNEL32=...]
#         -P check_installed.cmake
cmake_minimum_required(VERSION 3.19)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
string(REPLACE "," ";" EXPECTED "${EXPECTED}")
string(REPLACE "," ";" DEPENDS "${DEPENDS}")

# The one package cpack made in WORK_DIR/cpack.
function(made_package var)
  file(GLOB made ${WORK_DIR}/cpack/*.${PACKAGE})
  list(LENGTH made count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} .${PACKAGE} files: ${made}")
  endif()
  set(${var} ${made} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
if(PACKAGE)
  run(${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -C ${CONFIG} -B ${WORK_DIR}/cpack)
  made_package(package)
  set(root ${WORK_DIR}/unpacked)
  if(PACKAGE STREQUAL "deb")
    run(${UNPACK} --info ${package})
    foreach(name IN LISTS DEPENDS)
      if(NOT run_output MATCHES "\n Depends:[^\n]*[ ,]${name}[ ,(\n]")
        message(FATAL_ERROR "the package does not depend on ${name}:\n${run_output}")
      endif()
    endforeach()
    run(${UNPACK} -x ${package} ${root})
    set(prefix ${root}/usr)
  else()
    run(${UNPACK} -q ${package} -d ${root})
    # One folder, named as the package.
    get_filename_component(folder ${package} NAME_WLE)
    set(prefix ${root}/${folder})
  endif()
else()
  set(prefix ${WORK_DIR}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --config ${CONFIG} --prefix ${prefix})
endif()
foreach(file IN LISTS EXPECTED)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not in the tree: ${file}")
  endif()
endforeach()

host_build_settings(${prefix})
if(TOOLCHAIN_FILE)
  # pkg-config must not offer the build machine's own .pc files.
  set(pkgconfig_search PKG_CONFIG_LIBDIR)
  set(library filecamera.dll)
else()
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
  # An MSVC-built host links the installed filecamera.lib.
  set(build ${WORK_DIR}/msvc)
  file(MAKE_DIRECTORY ${build})
  file(COPY ${prefix}/${BINDIR}/filecamera.dll ${picture} DESTINATION ${build})
  run(${CLANGXX} --target=${MSVC_TARGET} -O1 -fno-builtin -fno-exceptions -fno-rtti
    -I${prefix}/${INCLUDEDIR} -c ${SOURCE_DIR}/tests/consumer/msvc_linked_host.cpp -o ${build}/host.obj)
  run(${LLD_LINK} /nologo /nodefaultlib ${MSVC_LINK_OPTIONS} /entry:HostMain /subsystem:console
    /out:${build}/host.exe ${build}/host.obj ${prefix}/${LIBDIR}/filecamera.lib ${KERNEL32})
  execute_process(COMMAND ${EMULATOR} ${build}/host.exe WORKING_DIRECTORY ${build} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the MSVC-ABI host linked through filecamera.lib failed (${status})")
  endif()
endif()

if(CAMGRAB)
  # Installed in bin/, it still finds the library; and the cards load.
  run_host("5 x 3, 45 bytes a frame" ${prefix}/${BINDIR}/${CAMGRAB} --grabs 1 ${picture})
  run_host("641 x 479, 921117 bytes a frame" ${prefix}/${BINDIR}/${CAMGRAB} --grabs 1
    ${prefix}/${DATADIR}/filecamera/testcard-641x479.png)
endif()
