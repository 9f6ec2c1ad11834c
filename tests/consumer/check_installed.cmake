# Installs a build tree into a fresh prefix, or unpacks the package cpack
# makes of it, and builds hosts against that tree the ways users do: this
# directory's consumer through find_package and through pkg-config, the
# examples on their own, and on Windows a host of the MSVC ABI through the
# installed filecamera.lib, by hand and through find_package with clang-cl;
# then runs each, and the installed camgrab, on a picture. A Debian package
# is installed with dpkg into a scratch root, and then removed and purged.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCONFIG=...
#         -DGENERATOR=... -DEXPECTED=installed,files -DDATADIR=...
#         [-DPACKAGE=deb|zip -DUNPACK=dpkg-deb|unzip [-DDEPENDS=package,names]]
#         [-DREADELF=...] [-DCXX_FLAGS=... -DEXE_LINKER_FLAGS=...]
#         [-DCAMGRAB=camgrab] [-DCXX_COMPILER=... | -DTOOLCHAIN_FILE=... -DEMULATOR=...]
#         [-DMSVC_TARGET=... -DCLANGXX=... -DLLD_LINK=... -DMSVC_LINK_OPTIONS=... -DKERNEL32=...
#          -DCLANG_CL=... -DLLVM_LIB=... -DLLVM_RC=... -DLLVM_MT=... -DLLVM_DLLTOOL=...]
#         -P check_installed.cmake
cmake_minimum_required(VERSION 3.19)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
string(REPLACE "," ";" EXPECTED "${EXPECTED}")
string(REPLACE "," ";" DEPENDS "${DEPENDS}")

# The packages cpack made in WORK_DIR/cpack, matching GLOB.
function(made_packages var glob expected)
  file(GLOB made ${WORK_DIR}/cpack/${glob})
  list(LENGTH made count)
  if(NOT count EQUAL expected)
    message(FATAL_ERROR "cpack made ${count} ${glob} files, not ${expected}: ${made}")
  endif()
  set(${var} ${made} PARENT_SCOPE)
endfunction()

# Every relative link in the README at DIR/README.md names a file or folder
# under DIR.
function(check_readme_links dir)
  file(READ ${dir}/README.md readme)
  # A list item holding a bracket would swallow the items after it.
  string(REPLACE "](" "<link>" readme "${readme}")
  string(REGEX MATCHALL "<link>[^)]*" links "${readme}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^<link>([^#]*).*" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(NOT EXISTS ${dir}/${target})
      message(FATAL_ERROR "the README's link to ${target} names nothing in ${dir}")
    endif()
    list(APPEND checked ${target})
  endforeach()
  if(NOT checked)
    message(FATAL_ERROR "no relative links found in ${dir}/README.md")
  endif()
endfunction()

# A Debian package's field, as dpkg-deb reads it.
function(deb_field var package field)
  run(${UNPACK} --field ${package} ${field})
  string(STRIP "${run_output}" value)
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

# The Debian packages: the run-time library with the dependencies its
# binary needs, -dev and the tools bound to that very build, no maintainer
# scripts (a trigger runs ldconfig), each with its copyright file; then all
# three installed with dpkg into a scratch root, whose status lists the
# machine's packages so that every dependency is checked.
function(check_debs)
  made_packages(runtime "libfilecamera1_*.deb" 1)
  made_packages(dev "libfilecamera-dev_*.deb" 1)
  made_packages(tools "filecamera-tools_*.deb" 1)
  deb_field(version ${runtime} Version)
  deb_field(depends ${runtime} Depends)
  foreach(name IN LISTS DEPENDS)
    if(NOT depends MATCHES "(^|, )${name}( |,|$)")
      message(FATAL_ERROR "libfilecamera1 does not depend on ${name}: ${depends}")
    endif()
  endforeach()
  foreach(package IN ITEMS dev tools)
    deb_field(depends ${${package}} Depends)
    if(NOT depends MATCHES "(^|, )libfilecamera1 \\(= ${version}\\)(,|$)")
      message(FATAL_ERROR "${${package}} does not depend on libfilecamera1 (= ${version}): ${depends}")
    endif()
  endforeach()
  foreach(package IN ITEMS runtime dev tools)
    set(control ${WORK_DIR}/control-${package})
    run(${UNPACK} --control ${${package}} ${control})
    foreach(script IN ITEMS preinst postinst prerm postrm)
      if(EXISTS ${control}/${script})
        message(FATAL_ERROR "${${package}} has a ${script} script")
      endif()
    endforeach()
    deb_field(name ${${package}} Package)
    run(${UNPACK} --contents ${${package}})
    if(NOT run_output MATCHES " \\./usr/share/doc/${name}/copyright\n")
      message(FATAL_ERROR "${name} has no copyright file:\n${run_output}")
    endif()
    set(${package}_contents "${run_output}")
  endforeach()
  file(STRINGS ${WORK_DIR}/control-runtime/triggers triggers)
  if(NOT triggers STREQUAL "activate-noawait ldconfig")
    message(FATAL_ERROR "libfilecamera1's triggers are \"${triggers}\"")
  endif()
  # The .so link is for building, so -dev's; the run-time library has the
  # rest of the library, and nothing a build needs.
  if(runtime_contents MATCHES "libfilecamera\\.so |filecamera\\.h|\\.pc\n"
      OR NOT dev_contents MATCHES "libfilecamera\\.so -> "
      OR NOT runtime_contents MATCHES "libfilecamera\\.so\\.1 -> ")
    message(FATAL_ERROR "the library's files are split wrongly:\n${runtime_contents}\n${dev_contents}")
  endif()

  # The links of the README in -dev, unpacked on its own.
  run(${UNPACK} -x ${dev} ${WORK_DIR}/dev)
  check_readme_links(${WORK_DIR}/dev/usr/share/doc/libfilecamera-dev)

  set(admin ${root}/var/lib/dpkg)
  file(MAKE_DIRECTORY ${admin}/info ${admin}/updates)
  file(COPY_FILE /var/lib/dpkg/status ${admin}/status)
  # dpkg looks for ldconfig on the PATH, which for users lacks sbin.
  set(dpkg ${CMAKE_COMMAND} -E env PATH=/usr/sbin:/sbin:$ENV{PATH}
    dpkg --root=${root} --log=/dev/null --force-not-root PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
if(PACKAGE)
  run(${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -C ${CONFIG} -B ${WORK_DIR}/cpack)
  set(root ${WORK_DIR}/unpacked)
  if(PACKAGE STREQUAL "deb")
    check_debs()
    file(GLOB debs ${WORK_DIR}/cpack/*.deb)
    run(${dpkg} --install ${debs})
    set(prefix ${root}/usr)
  else()
    made_packages(package "*.${PACKAGE}" 1)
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
check_readme_links(${prefix}/${READMEDIR})

# The .pc file finds its prefix from its place in the ZIP, and names it
# where the tree is installed to a prefix of its own: /usr for the Debian
# packages, which pkg-config then tells to be the system's.
if(TOOLCHAIN_FILE)
  set(pc_prefix "\${pcfiledir}/../..")
elseif(PACKAGE)
  set(pc_prefix /usr)
  set(pkgconfig_sysroot PKG_CONFIG_SYSROOT_DIR=${root})
else()
  set(pc_prefix ${prefix})
endif()
file(STRINGS ${prefix}/${LIBDIR}/pkgconfig/filecamera.pc pc_prefix_line REGEX "^prefix=")
if(NOT pc_prefix_line STREQUAL "prefix=${pc_prefix}")
  message(FATAL_ERROR "filecamera.pc has ${pc_prefix_line}, not prefix=${pc_prefix}")
endif()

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
  ${pkgconfig_search}=${prefix}/${LIBDIR}/pkgconfig ${pkgconfig_sysroot})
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

# The examples the tree ships, as their own project against the package.
set(build ${WORK_DIR}/examples)
run(${package_env} ${CMAKE_COMMAND} -S ${prefix}/${READMEDIR}/examples -B ${build}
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

  # The same host as a CMake project of that ABI, through find_package. Its
  # kernel32.lib is made as the linker's own tools make one, so that every
  # input but the one the package chooses is fit for 32-bit /safeseh.
  set(build ${WORK_DIR}/msvc-cmake)
  if(MSVC_TARGET MATCHES "^i686")
    set(MSVC_PROCESSOR X86)
    set(dlltool_machine i386)
    set(exit_process ExitProcess@4)
  else()
    set(MSVC_PROCESSOR AMD64)
    set(dlltool_machine i386:x86-64)
    set(exit_process ExitProcess)
  endif()
  file(WRITE ${build}/kernel32/kernel32.def "LIBRARY kernel32.dll\nEXPORTS\n${exit_process}\n")
  run(${LLVM_DLLTOOL} -m ${dlltool_machine} -k -d ${build}/kernel32/kernel32.def
    -l ${build}/kernel32/kernel32.lib)
  configure_file(${SOURCE_DIR}/tests/consumer/clang-cl.cmake.in ${build}/clang-cl.cmake @ONLY)
  run(${package_env} ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer/msvc_abi -B ${build}/host
    -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_TOOLCHAIN_FILE=${build}/clang-cl.cmake
    -DCMAKE_PREFIX_PATH=${prefix} -DKERNEL32_DIR=${build}/kernel32)
  run(${CMAKE_COMMAND} --build ${build}/host)
  file(COPY ${prefix}/${BINDIR}/filecamera.dll ${picture} DESTINATION ${build}/host)
  execute_process(COMMAND ${EMULATOR} ${build}/host/host.exe WORKING_DIRECTORY ${build}/host
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the MSVC-ABI host built through find_package failed (${status})")
  endif()
endif()

if(CAMGRAB)
  # Installed in bin/, it still finds the library; and the cards load.
  run_host("5 x 3, 45 bytes a frame" ${prefix}/${BINDIR}/${CAMGRAB} --grabs 1 ${picture})
  run_host("641 x 479, 921117 bytes a frame" ${prefix}/${BINDIR}/${CAMGRAB} --grabs 1
    ${prefix}/${DATADIR}/filecamera/testcard-641x479.png)
endif()

if(PACKAGE STREQUAL "deb")
  # Removed, nothing of the packages is left but their record; purged, not
  # even that. Only the scratch root's dpkg database remains.
  set(names libfilecamera1 libfilecamera-dev filecamera-tools)
  run(${dpkg} --remove ${names})
  file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  list(FILTER left EXCLUDE REGEX "^var(/lib(/dpkg(/.*)?)?)?$")
  if(left)
    message(FATAL_ERROR "dpkg --remove left: ${left}")
  endif()
  run(${dpkg} --purge ${names})
  run(${dpkg} --list)
  file(GLOB info ${root}/var/lib/dpkg/info/*filecamera*)
  if(run_output MATCHES "filecamera" OR info)
    message(FATAL_ERROR "dpkg --purge left: ${info}\n${run_output}")
  endif()
endif()
