# What the built library offers and needs, read from the file itself.
#   cmake -DCHECK=so-exports  -DTOOL=nm      -DFILE=libfilecamera.so -P check_binary.cmake
#   cmake -DCHECK=so-imports  -DTOOL=nm      -DFILE=libfilecamera.so -DOBJDUMP=objdump -P check_binary.cmake
#   cmake -DCHECK=dll-exports -DTOOL=objdump -DFILE=filecamera.dll   -P check_binary.cmake
#   cmake -DCHECK=dll-imports -DTOOL=objdump -DFILE=filecamera.dll   -P check_binary.cmake
# Fails with a message naming what is wrong. For another DLL (the HEIF
# companion), -DEXPORT=name@ordinal and -DIMPORTS=a.dll,b.dll say what it
# may offer and need.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED EXPORT)
  set(EXPORT "CreateCamera@1")
endif()
if(NOT DEFINED IMPORTS)
  set(IMPORTS "gdiplus.dll,kernel32.dll,msvcrt.dll,ole32.dll")
endif()
string(REPLACE "," ";" IMPORTS "${IMPORTS}")

function(run_tool out)
  execute_process(COMMAND ${TOOL} ${ARGN} ${FILE}
    OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed on ${FILE}: ${error}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${FILE}: ${what} are [${actual}], expected [${expected}]")
  endif()
endfunction()

if(CHECK STREQUAL "so-exports")
  # Version-node names (type A) are not code; every other defined dynamic
  # symbol is an export.
  run_tool(lines -D --defined-only)
  set(exports "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]+ ([^A ]) (.+)$")
      list(APPEND exports "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  expect_equal("exported symbols" "${exports}" "T CreateCamera")

elseif(CHECK STREQUAL "so-imports")
  # Nothing that changes other code's memory or walks the process's modules,
  # and JPEG XL decoded by the library's own build, not a shared libjxl.
  run_tool(lines -D --undefined-only)
  foreach(line IN LISTS lines)
    if(line MATCHES " U (mprotect|dl_iterate_phdr)(@|$)")
      message(FATAL_ERROR "${FILE} imports ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(TOOL ${OBJDUMP})
  run_tool(lines -p)
  foreach(line IN LISTS lines)
    if(line MATCHES "NEEDED +(libjxl[^ ]*)")
      message(FATAL_ERROR "${FILE} needs ${CMAKE_MATCH_1}")
    endif()
  endforeach()

elseif(CHECK STREQUAL "dll-exports")
  run_tool(lines -p)
  set(base "")
  set(addresses 0)
  set(names "")
  set(section "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
      set(base ${CMAKE_MATCH_1})
    elseif(line MATCHES "^Export Address Table --")
      set(section addresses)
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(section names)
    elseif(line STREQUAL "")
      set(section "")
    elseif(section STREQUAL "addresses" AND line MATCHES "^\t\\[ *[0-9]+\\]")
      math(EXPR addresses "${addresses} + 1")
    elseif(section STREQUAL "names" AND line MATCHES "^\t\\[ *([0-9]+)\\] (.+)$")
      math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
      list(APPEND names "${CMAKE_MATCH_2}@${ordinal}")
    endif()
  endforeach()
  expect_equal("named exports" "${names}" "${EXPORT}")
  expect_equal("export table entries" "${addresses}" "1")

elseif(CHECK STREQUAL "dll-imports")
  run_tool(lines -p)
  set(imports "")
  foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" name)
      list(APPEND imports "${name}")
    endif()
  endforeach()
  list(SORT imports)
  expect_equal("imported DLLs" "${imports}" "${IMPORTS}")

else()
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
