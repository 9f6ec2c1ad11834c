# What the project ships beside the library, when it is built on its own:
# the import library MSVC links, camgrab, the test cards, the README with the
# docs and examples it points to, and the licence; and the packages `cpack`
# makes of the installed tree: on Linux three Debian packages, split as
# Debian splits a library (the run-time library, its -dev files, the tools),
# and for each Windows width one ZIP holding everything.

if(WIN32)
  # MSVC's linker wants an import library of its own format. Made from the
  # .def, which names the DLL, as `lib /def` would make it.
  find_program(LLVM_DLLTOOL_PROGRAM NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(dlltool_machine i386)
  else()
    set(dlltool_machine i386:x86-64)
  endif()
  set(msvc_import_library ${PROJECT_BINARY_DIR}/filecamera.lib)
  add_custom_command(OUTPUT ${msvc_import_library}
    COMMAND ${LLVM_DLLTOOL_PROGRAM} -m ${dlltool_machine} -d ${PROJECT_SOURCE_DIR}/src/filecamera.def
      -l ${msvc_import_library}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/filecamera.def
    COMMENT "Making filecamera.lib, the import library for MSVC")
  add_custom_target(filecamera_msvc_import_library ALL DEPENDS ${msvc_import_library})
  install(FILES ${msvc_import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()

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
install(TARGETS camgrab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)

# The test cards (samples/make_testcard.py); camgrab's default picture,
# testcard.png, is found from bin/ as ../share/filecamera/testcard.png.
set(FILECAMERA_TESTCARDS testcard.png testcard-641x479.png testcard-1280x720.png testcard-1920x1080.png)
list(TRANSFORM FILECAMERA_TESTCARDS PREPEND samples/ OUTPUT_VARIABLE testcard_files)
install(FILES ${testcard_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/filecamera COMPONENT Tools)

# The README with the docs and examples its links point to, kept side by
# side so that the links resolve where the package is unpacked: at the top
# of the tree on Windows, where whoever unpacks the ZIP looks, with the
# licence and the notices of what the DLL links in (a library linked into
# the DLL adds its entry, and its licence's text, to THIRD-PARTY.txt). In
# the -dev package's doc folder on Linux; each Debian package has its own
# machine-readable copyright file.
set(FILECAMERA_DEB_RUNTIME libfilecamera${PROJECT_VERSION_MAJOR})
set(FILECAMERA_DEB_DEVELOPMENT libfilecamera-dev)
set(FILECAMERA_DEB_TOOLS filecamera-tools)
if(WIN32)
  set(FILECAMERA_README_DIR .)
  install(FILES LICENSE packaging/THIRD-PARTY.txt DESTINATION . COMPONENT Runtime)
else()
  set(FILECAMERA_README_DIR ${CMAKE_INSTALL_DATADIR}/doc/${FILECAMERA_DEB_DEVELOPMENT})
  foreach(component IN ITEMS Runtime Development Tools)
    string(TOUPPER ${component} upper)
    install(FILES packaging/copyright
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${FILECAMERA_DEB_${upper}} COMPONENT ${component})
  endforeach()
endif()
install(FILES README.md DESTINATION ${FILECAMERA_README_DIR} COMPONENT Development)
install(DIRECTORY docs examples DESTINATION ${FILECAMERA_README_DIR} COMPONENT Development)

set(CPACK_PACKAGE_NAME filecamera)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR FileCamera)
set(CPACK_PACKAGE_CONTACT "FileCamera maintainers <maintainers@filecamera.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Virtual camera whose every frame is one picture file")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
  # filecamera-1.0.0.2-win32.zip (win64), one folder holding the tree.
  set(CPACK_GENERATOR ZIP)
else()
  # libfilecamera1_1.0.0.2_amd64.deb, libfilecamera-dev_... and
  # filecamera-tools_..., installing under /usr.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Runtime Development Tools)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${FILECAMERA_DEB_RUNTIME})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${FILECAMERA_DEB_DEVELOPMENT})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${FILECAMERA_DEB_TOOLS})
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION graphics)
  # Each package's description follows the one summary line.
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "The library a host loads or links, libfilecamera.so.1.")
  set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "What a host is built with: the header, the CMake package, the pkg-config\nfile, the documentation and the example hosts.")
  set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "camgrab, the demo host, and the test cards.")
  # -dev and the tools need the very library they were built with.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
  set(CPACK_COMPONENT_TOOLS_DEPENDS Runtime)
  # What camgrab links is read from it by dpkg-shlibdeps. The library's own
  # dependencies are read the same way, by deb_runtime.cmake, because
  # CPack's reading of them would also give the package ldconfig calls in
  # maintainer scripts, where a trigger does the work and `dpkg -r` leaves
  # no scripts behind.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
  set(deb_control ${PROJECT_BINARY_DIR}/deb-control)
  file(WRITE ${deb_control}/triggers "activate-noawait ldconfig\n")
  file(WRITE ${deb_control}/shlibs
    "libfilecamera ${PROJECT_VERSION_MAJOR} ${FILECAMERA_DEB_RUNTIME} (>= ${PROJECT_VERSION})\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${deb_control}/triggers ${deb_control}/shlibs)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/deb_runtime.cmake.in
    ${PROJECT_BINARY_DIR}/deb_runtime.cmake.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/deb_runtime.cmake
    INPUT ${PROJECT_BINARY_DIR}/deb_runtime.cmake.in)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/deb_runtime.cmake)
endif()
include(CPack)
