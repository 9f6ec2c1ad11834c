# What `cmake --install` puts down: the header, the library, camgrab, a
# pkg-config file and a CMake package giving FileCamera::filecamera.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FILECAMERA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/FileCamera)

# Hosts that link the library see the public header and nothing else.
target_include_directories(filecamera INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

if(NOT WIN32)
  # libfilecamera.so.1 -> libfilecamera.so.1.0.0.2; a host records the .so.1.
  # The Windows DLL keeps its plain name, which hosts load by.
  set_target_properties(filecamera PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

install(TARGETS filecamera EXPORT FileCameraTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/filecamera.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  # For hosts whose toolchain makes its own import library from the exports.
  install(FILES src/filecamera.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

if(TARGET camgrab)
  # camgrab in bin/ finds the library in lib/ beside it. As DT_RPATH, not
  # RUNPATH: glibc searches the program's DT_RPATH for every dlopen, while a
  # RUNPATH serves only the object calling dlopen, which under a sanitizer's
  # interceptor is the sanitizer's runtime.
  if(NOT WIN32)
    file(RELATIVE_PATH camgrab_to_lib
      ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(camgrab PROPERTIES INSTALL_RPATH "$ORIGIN/${camgrab_to_lib}")
    target_link_options(camgrab PRIVATE LINKER:--disable-new-dtags)
  endif()
  install(TARGETS camgrab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Its default picture, found from bin/ as ../share/filecamera/testcard.png.
  install(FILES samples/testcard.png DESTINATION ${CMAKE_INSTALL_DATADIR}/filecamera)
endif()

# The CMake package.
install(EXPORT FileCameraTargets
  NAMESPACE FileCamera::
  FILE FileCameraTargets.cmake
  DESTINATION ${FILECAMERA_CMAKE_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/FileCameraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/FileCameraConfig.cmake
  INSTALL_DESTINATION ${FILECAMERA_CMAKE_DIR})
# The binary contract holds within a major version; the pointer size is
# checked too, so a 64-bit host does not pick up a 32-bit library.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/FileCameraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/FileCameraConfig.cmake
  ${PROJECT_BINARY_DIR}/FileCameraConfigVersion.cmake
  DESTINATION ${FILECAMERA_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so the installed
# tree can be moved or installed with --prefix.
function(filecamera_pc_path var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix
    ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
filecamera_pc_path(PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
filecamera_pc_path(PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/filecamera.pc.in
  ${PROJECT_BINARY_DIR}/filecamera.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/filecamera.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The name hosts link by, inside this build as in the package.
add_library(FileCamera::filecamera ALIAS filecamera)
# The example hosts build with the project, so they stay current.
add_subdirectory(examples)

# The installed tree works for hosts: see tests/consumer.
if(BUILD_TESTING)
  set(installed
    ${CMAKE_INSTALL_INCLUDEDIR}/filecamera.h
    ${CMAKE_INSTALL_LIBDIR}/pkgconfig/filecamera.pc
    ${FILECAMERA_CMAKE_DIR}/FileCameraConfig.cmake
    ${FILECAMERA_CMAKE_DIR}/FileCameraConfigVersion.cmake)
  if(WIN32)
    list(APPEND installed ${CMAKE_INSTALL_BINDIR}/filecamera.dll
      ${CMAKE_INSTALL_LIBDIR}/filecamera.dll.a ${CMAKE_INSTALL_LIBDIR}/filecamera.def)
  else()
    list(APPEND installed ${CMAKE_INSTALL_LIBDIR}/libfilecamera.so
      ${CMAKE_INSTALL_LIBDIR}/libfilecamera.so.1)
  endif()
  if(TARGET camgrab)
    set(camgrab $<TARGET_FILE_NAME:camgrab>)
    list(APPEND installed ${CMAKE_INSTALL_BINDIR}/${camgrab})
  endif()
  set(msvc_host_args "")
  if(WIN32)
    # The tools the MSVC-ABI host is built with (see tests/contract).
    find_program(CLANGXX_PROGRAM clang++ REQUIRED)
    find_program(LLD_LINK_PROGRAM lld-link REQUIRED)
    # Debian's llvm-14, which clang brings in as a recommendation; when it is
    # missing, only this test fails, and says so.
    find_program(LLVM_DLLTOOL_PROGRAM NAMES llvm-dlltool llvm-dlltool-14)
    find_library(KERNEL32_IMPORT_LIBRARY kernel32 REQUIRED)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(msvc_host_args -DMSVC_TARGET=i686-pc-windows-msvc -DMSVC_LINK_OPTIONS=/safeseh:no
        -DDLLTOOL_MACHINE=i386)
    else()
      set(msvc_host_args -DMSVC_TARGET=x86_64-pc-windows-msvc -DDLLTOOL_MACHINE=i386:x86-64)
    endif()
    list(APPEND msvc_host_args -DCLANGXX=${CLANGXX_PROGRAM} -DLLD_LINK=${LLD_LINK_PROGRAM}
      -DDLLTOOL=${LLVM_DLLTOOL_PROGRAM} -DKERNEL32=${KERNEL32_IMPORT_LIBRARY})
  endif()
  add_test(NAME installed_tree COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DWORK_DIR=${PROJECT_BINARY_DIR}/installed_tree
    -DCONFIG=$<CONFIG>
    -DGENERATOR=${CMAKE_GENERATOR}
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DBINDIR=${CMAKE_INSTALL_BINDIR}
    -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR}
    "-DEXPECTED=${installed}"
    -DREADELF=${CMAKE_READELF}
    -DCAMGRAB=${camgrab}
    -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
    "-DCXX_FLAGS=${CMAKE_CXX_FLAGS}"
    "-DEXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
    -DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
    ${msvc_host_args}
    -P ${PROJECT_SOURCE_DIR}/tests/consumer/check_installed.cmake)
endif()
