# What `cmake --install` puts down for the library, in a build of its own or
# within another project: the library, its header, a pkg-config file and a
# CMake package giving FileCamera::filecamera. cmake/package.cmake adds the
# rest of what the project ships.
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

# In two components, as packages split them: what a host runs with
# (Runtime) and what it is built with (Development).
install(TARGETS filecamera EXPORT FileCameraTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES include/filecamera.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
if(WIN32)
  # For hosts whose toolchain makes its own import library from the exports.
  install(FILES src/filecamera.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  # The HEIF companion goes beside the DLL, the one place the DLL looks.
  install(TARGETS filecamera-heif RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()

# The CMake package.
install(EXPORT FileCameraTargets
  NAMESPACE FileCamera::
  FILE FileCameraTargets.cmake
  DESTINATION ${FILECAMERA_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/FileCameraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/FileCameraConfig.cmake
  INSTALL_DESTINATION ${FILECAMERA_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
# The binary contract holds within a major version; the pointer size is
# checked too, so a 64-bit host does not pick up a 32-bit library.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/FileCameraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/FileCameraConfig.cmake
  ${PROJECT_BINARY_DIR}/FileCameraConfigVersion.cmake
  DESTINATION ${FILECAMERA_CMAKE_DIR} COMPONENT Development)

# The pkg-config file. On Windows it finds its prefix from its own place,
# so that the unpacked ZIP works wherever it lies. Elsewhere it names the
# prefix the tree is installed to (/usr for the Debian packages), taken when
# it is installed, so that pkg-config can tell the system's directories and
# drop them.
function(filecamera_pc_path var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
filecamera_pc_path(PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
filecamera_pc_path(PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH pc_to_prefix
      ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
    string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
    set(PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/filecamera.pc.in
    ${PROJECT_BINARY_DIR}/filecamera.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/filecamera.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
else()
  set(PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/filecamera.pc.in
    ${PROJECT_BINARY_DIR}/filecamera.pc.in @ONLY)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  else()
    set(pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  endif()
  # Written when installed, when the prefix is known; one file for each
  # place installed to, as installs into several prefixes may run at once.
  install(CODE "
    string(MD5 pc_install \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(pc_file \"${PROJECT_BINARY_DIR}/pc-install/\${pc_install}/filecamera.pc\")
    configure_file(\"${PROJECT_BINARY_DIR}/filecamera.pc.in\" \"\${pc_file}\" @ONLY)
    file(INSTALL DESTINATION \"${pc_destination}\" TYPE FILE FILES \"\${pc_file}\")
    " COMPONENT Development)
endif()
