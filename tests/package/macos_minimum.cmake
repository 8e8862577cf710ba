cmake_minimum_required(VERSION 3.25)
# The bundle's minimum macOS as read from canned `otool -l` output: only the
# minimum of LC_BUILD_VERSION and LC_VERSION_MIN_MACOSX counts, never the
# linker's version in a build version's tool entry, a source version or a
# library's. Run with cmake -DSOURCE_DIR=... -P.
include(${SOURCE_DIR}/cmake/macos_minimum.cmake)
set(fixtures ${SOURCE_DIR}/tests/fixtures/otool)
set(failed 0)
foreach(case
    "build_version_with_tool.txt=14.0"
    "version_min.txt=10.13"
    "no_minimum.txt="
    "build_version_with_tool.txt+version_min.txt=14.0")
  string(REPLACE "=" ";" parts "${case}")
  list(GET parts 0 names)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 1)
    list(GET parts 1 expected)
  endif()
  set(text "")
  string(REPLACE "+" ";" names "${names}")
  foreach(name IN LISTS names)
    file(READ ${fixtures}/${name} part)
    string(APPEND text "${part}")
  endforeach()
  vantle_macos_minimum(found "${text}")
  if(NOT found STREQUAL expected)
    message(SEND_ERROR "${case}: read '${found}'")
    set(failed 1)
  endif()
endforeach()
if(NOT failed)
  message(STATUS "minimum macOS: every canned otool text read right")
endif()
