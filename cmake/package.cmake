# What the project ships beside the library, when it is built on its own:
# the import library MSVC links, camgrab, the test cards and the README; and
# the packages `cpack` makes of the installed tree, a Debian package on Linux
# and a ZIP for each Windows width.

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
  install(FILES ${msvc_import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR})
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
install(TARGETS camgrab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The test cards (samples/make_testcard.py); camgrab's default picture,
# testcard.png, is found from bin/ as ../share/filecamera/testcard.png.
set(FILECAMERA_TESTCARDS testcard.png testcard-641x479.png testcard-1280x720.png testcard-1920x1080.png)
list(TRANSFORM FILECAMERA_TESTCARDS PREPEND samples/ OUTPUT_VARIABLE testcard_files)
install(FILES ${testcard_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/filecamera)
# On Windows at the top of the tree, where whoever unpacks the ZIP looks.
if(WIN32)
  set(FILECAMERA_README_DIR .)
else()
  set(FILECAMERA_README_DIR ${CMAKE_INSTALL_DATADIR}/doc/filecamera)
endif()
install(FILES README.md DESTINATION ${FILECAMERA_README_DIR})
if(WIN32)
  # The notices of the decoders the DLL and its HEIF companion link in.
  install(FILES THIRD-PARTY.txt DESTINATION ${FILECAMERA_README_DIR})
endif()

set(CPACK_PACKAGE_NAME filecamera)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR FileCamera)
set(CPACK_PACKAGE_CONTACT "FileCamera maintainers <maintainers@filecamera.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Virtual camera whose every frame is one picture file")
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
  # filecamera-1.0.0.2-win32.zip (win64), one folder holding the tree.
  set(CPACK_GENERATOR ZIP)
else()
  # filecamera_1.0.0.2_amd64.deb, installing under /usr; the package's
  # dependencies are read from what its programs link (dpkg-shlibdeps).
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
