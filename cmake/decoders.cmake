# The decoders built from Debian's source packages by scripts/decoders, once
# per toolchain into a cache that every preset shares (build/decoders by
# default, beside the presets' trees, so `rm -rf build` clears it too), and
# their imported targets:
#
#   Decoders::jxl    libjxl's decoder with highway and brotli's decoder
#   Decoders::dav1d  dav1d
#   Decoders::webp   libwebp's decoder and demuxer (Windows)
#   Decoders::heif   libheif with libde265 (Windows, the HEIF companion DLL)
#
# Configuring runs the script; it returns at once when the cache is current
# and rebuilds a source whose Debian version or recipe changed.
include_guard(GLOBAL)

set(FILECAMERA_DECODERS_DIR "${PROJECT_SOURCE_DIR}/build/decoders" CACHE PATH
  "Where scripts/decoders keeps the decoders it builds, shared by every preset")

if(NOT WIN32)
  set(decoders_toolchain native)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(decoders_toolchain mingw-i686)
else()
  set(decoders_toolchain mingw-x86_64)
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/decoders)
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/decoders ${decoders_toolchain} ${FILECAMERA_DECODERS_DIR}
  RESULT_VARIABLE decoders_result)
if(NOT decoders_result EQUAL 0)
  message(FATAL_ERROR "scripts/decoders ${decoders_toolchain} failed (see above)")
endif()

set(DECODERS_PREFIX "${FILECAMERA_DECODERS_DIR}/${decoders_toolchain}/prefix")
find_package(Threads REQUIRED)

# One imported static library per archive; NAME's first archive carries the
# headers, the rest follow it on the link line in order.
function(decoders_target name)
  set(previous)
  foreach(archive IN LISTS ARGN)
    set(target Decoders::${name})
    if(previous)
      set(target Decoders::${name}_${archive})
    endif()
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${DECODERS_PREFIX}/lib/lib${archive}.a")
    if(previous)
      set_property(TARGET ${previous} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${target})
    else()
      set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${DECODERS_PREFIX}/include")
    endif()
    set(previous ${target})
  endforeach()
  set_property(TARGET ${previous} APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

decoders_target(jxl jxl_dec hwy brotlidec-static brotlicommon-static)
set_property(TARGET Decoders::jxl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS JXL_STATIC_DEFINE)
decoders_target(dav1d dav1d)
if(WIN32)
  # The DLL reads WebP itself; Linux links the system's libwebp.
  decoders_target(webp webpdemux webp)
  # For the HEIF companion DLL only: LGPL, never linked into the library.
  decoders_target(heif heif de265)
  set_property(TARGET Decoders::heif APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS
    LIBHEIF_STATIC_BUILD LIBDE265_STATIC_BUILD)
endif()
