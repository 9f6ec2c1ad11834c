# Hosts built against FileCamera the ways its users build them: from the
# installed tree, from the package cpack makes (check_installed.cmake), and
# with the library brought in as a subproject (check_subproject.cmake).
set(installed
  ${CMAKE_INSTALL_INCLUDEDIR}/filecamera.h
  ${CMAKE_INSTALL_LIBDIR}/pkgconfig/filecamera.pc
  ${FILECAMERA_CMAKE_DIR}/FileCameraConfig.cmake
  ${FILECAMERA_CMAKE_DIR}/FileCameraConfigVersion.cmake
  ${FILECAMERA_README_DIR}/README.md
  ${FILECAMERA_README_DIR}/docs/hosts.md
  ${FILECAMERA_README_DIR}/examples/CMakeLists.txt)
foreach(card IN LISTS FILECAMERA_TESTCARDS)
  list(APPEND installed ${CMAKE_INSTALL_DATADIR}/filecamera/${card})
endforeach()
if(WIN32)
  list(APPEND installed ${CMAKE_INSTALL_BINDIR}/filecamera.dll ${CMAKE_INSTALL_LIBDIR}/filecamera.dll.a
    ${CMAKE_INSTALL_LIBDIR}/filecamera.lib ${CMAKE_INSTALL_LIBDIR}/filecamera.def
    LICENSE THIRD-PARTY.txt)
else()
  list(APPEND installed ${CMAKE_INSTALL_LIBDIR}/libfilecamera.so
    ${CMAKE_INSTALL_LIBDIR}/libfilecamera.so.1)
  foreach(package IN ITEMS ${FILECAMERA_DEB_RUNTIME} ${FILECAMERA_DEB_DEVELOPMENT} ${FILECAMERA_DEB_TOOLS})
    list(APPEND installed ${CMAKE_INSTALL_DATADIR}/doc/${package}/copyright)
  endforeach()
endif()
set(camgrab $<TARGET_FILE_NAME:camgrab>)
list(APPEND installed ${CMAKE_INSTALL_BINDIR}/${camgrab})

# What the hosts are built with: the library's own compiler and flags (see
# common.cmake).
set(host_args
  -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  -DCONFIG=$<CONFIG>
  -DGENERATOR=${CMAKE_GENERATOR}
  -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
  "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}"
  "-DEXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
  -DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR})
# Lists reach the script with commas: add_test would split them at semicolons
# into arguments of their own, and the script would see only the first item.
string(REPLACE ";" "," installed_list "${installed}")
set(tree_args
  -DBUILD_DIR=${PROJECT_BINARY_DIR}
  -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
  -DBINDIR=${CMAKE_INSTALL_BINDIR}
  -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
  -DDATADIR=${CMAKE_INSTALL_DATADIR}
  -DREADMEDIR=${FILECAMERA_README_DIR}
  -DEXPECTED=${installed_list}
  -DREADELF=${CMAKE_READELF}
  -DCAMGRAB=${camgrab})
if(WIN32)
  # The tools the MSVC-ABI host is built with (see tests/contract).
  find_program(CLANGXX_PROGRAM clang++ REQUIRED)
  find_program(LLD_LINK_PROGRAM lld-link REQUIRED)
  find_library(KERNEL32_IMPORT_LIBRARY kernel32 REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    list(APPEND tree_args -DMSVC_TARGET=i686-pc-windows-msvc -DMSVC_LINK_OPTIONS=/safeseh:no)
  else()
    list(APPEND tree_args -DMSVC_TARGET=x86_64-pc-windows-msvc)
  endif()
  # And the toolchain of the MSVC-ABI CMake host.
  find_program(CLANG_CL_PROGRAM NAMES clang-cl clang-cl-14 REQUIRED)
  find_program(LLVM_LIB_PROGRAM NAMES llvm-lib llvm-lib-14 REQUIRED)
  find_program(LLVM_RC_PROGRAM NAMES llvm-rc llvm-rc-14 REQUIRED)
  find_program(LLVM_MT_PROGRAM NAMES llvm-mt llvm-mt-14 REQUIRED)
  list(APPEND tree_args -DCLANGXX=${CLANGXX_PROGRAM} -DLLD_LINK=${LLD_LINK_PROGRAM}
    -DKERNEL32=${KERNEL32_IMPORT_LIBRARY} -DCLANG_CL=${CLANG_CL_PROGRAM}
    -DLLVM_LIB=${LLVM_LIB_PROGRAM} -DLLVM_RC=${LLVM_RC_PROGRAM} -DLLVM_MT=${LLVM_MT_PROGRAM}
    -DLLVM_DLLTOOL=${LLVM_DLLTOOL_PROGRAM})
  find_program(UNZIP_PROGRAM unzip REQUIRED)
  set(package_args -DPACKAGE=zip -DUNPACK=${UNZIP_PROGRAM})
else()
  find_program(DPKG_DEB_PROGRAM dpkg-deb REQUIRED)
  # What the library needs at run time, which the package must declare: the
  # registry's run-time packages (imaging/formats.h).
  list(JOIN IMAGING_RUNTIME_PACKAGES "," runtime_packages)
  set(package_args -DPACKAGE=deb -DUNPACK=${DPKG_DEB_PROGRAM} -DDEPENDS=${runtime_packages})
endif()

add_test(NAME installed_tree COMMAND ${CMAKE_COMMAND} ${host_args} ${tree_args}
  -DWORK_DIR=${PROJECT_BINARY_DIR}/installed_tree
  -P ${CMAKE_CURRENT_LIST_DIR}/check_installed.cmake)
add_test(NAME packaged_tree COMMAND ${CMAKE_COMMAND} ${host_args} ${tree_args} ${package_args}
  -DWORK_DIR=${PROJECT_BINARY_DIR}/packaged_tree
  -P ${CMAKE_CURRENT_LIST_DIR}/check_installed.cmake)
add_test(NAME subproject COMMAND ${CMAKE_COMMAND} ${host_args}
  -DWORK_DIR=${PROJECT_BINARY_DIR}/subproject
  -P ${CMAKE_CURRENT_LIST_DIR}/check_subproject.cmake)
