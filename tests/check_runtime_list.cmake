# The README's one list of the Debian packages the Linux library needs at run
# time ("At run time it needs ..."): the same packages as the registry's lines
# (imaging/formats.h) give, no more and no fewer. Packages named in
# parentheses are those the listed ones bring along themselves.
#   cmake -DREADME=README.md "-DPACKAGES=libspng0;..." -P check_runtime_list.cmake
file(READ ${README} text)
string(REGEX MATCH "At run time it needs([^.]|\\.[^ \n])*\\." sentence "${text}")
if(NOT sentence)
  message(FATAL_ERROR "${README} has no sentence \"At run time it needs ...\"")
endif()
string(REGEX REPLACE "\\([^)]*\\)" "" sentence "${sentence}")
string(REGEX MATCHALL "`[^`]+`" quoted "${sentence}")
string(REPLACE "`" "" listed "${quoted}")
list(SORT listed)
set(expected ${PACKAGES})
list(REMOVE_DUPLICATES expected)
list(SORT expected)
if(NOT listed STREQUAL expected)
  message(FATAL_ERROR "The README lists ${listed}; the registry needs ${expected}")
endif()
