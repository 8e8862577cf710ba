# The language and warnings every part of the project is built with, and, on
# Linux, the hardening Debian gives its own packages (dpkg-buildflags with
# hardening=+all): fortified calls, stack protector, stack-clash and
# control-flow protection, position-independent executables, read-only
# relocations bound at start. A sanitizer build turns hardening off with
# VANTLE_HARDEN=OFF (fortified calls get in the sanitizers' way).
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# Before 3.26 CMake knows Objective-C++ standards on Apple's clang only up
# to C++20 and stops at generation for 23; there each Objective-C++ file asks
# for C++23 with a flag of its own (vantle_objcxx_sources).
if(CMAKE_VERSION VERSION_LESS 3.26)
  set(CMAKE_OBJCXX_STANDARD 20)
else()
  set(CMAKE_OBJCXX_STANDARD 23)
endif()
set(CMAKE_OBJCXX_STANDARD_REQUIRED ON)
set(CMAKE_OBJCXX_EXTENSIONS OFF)

# Adds Objective-C++ sources to a target: C++23 whatever CMake's version, and
# without automatic reference counting (their retains and releases are
# written out), said so that no default of a compiler changes it.
function(vantle_objcxx_sources target)
  target_sources(${target} PRIVATE ${ARGN})
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-objc-arc)
  if(CMAKE_VERSION VERSION_LESS 3.26)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -std=c++2b)
  endif()
endfunction()
# Designated initializers leave the other fields at their defaults on purpose.
# A result ignored is an error everywhere (error.h); on Linux, where every
# build of it is checked, so is every warning in the project's own code
# (third-party headers are system headers, whose warnings are not shown).
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers -Werror=unused-result)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_compile_options(-Werror)
endif()

option(VANTLE_HARDEN "Build with the distribution's hardening flags" ON)
if(VANTLE_HARDEN AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection
    -Wformat -Werror=format-security)
  # Fortifying needs the optimiser; a Debug build has none.
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
