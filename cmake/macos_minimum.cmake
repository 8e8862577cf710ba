# The oldest macOS a Mach-O file runs on, read from `otool -l` output: the
# `minos` of an LC_BUILD_VERSION command, or the `version` of an
# LC_VERSION_MIN_MACOSX one. Other commands carry `version` lines too (the
# tool entries inside LC_BUILD_VERSION, LC_SOURCE_VERSION, the libraries'
# current and compatibility versions) and are not read.
#   vantle_macos_minimum(OUT TEXT): OUT is the newest minimum in TEXT, or
#   empty when TEXT states none.
function(vantle_macos_minimum out text)
  set(minimum "")
  # One list entry per load command.
  string(REPLACE ";" "," text "${text}")
  string(REGEX REPLACE "\nLoad command [0-9]+" ";" commands "\n${text}")
  foreach(command IN LISTS commands)
    set(version "")
    if(command MATCHES "\n *cmd LC_BUILD_VERSION\n")
      if(command MATCHES "\n *minos ([0-9]+(\\.[0-9]+)*)")
        set(version "${CMAKE_MATCH_1}")
      endif()
    elseif(command MATCHES "\n *cmd LC_VERSION_MIN_MACOSX\n")
      if(command MATCHES "\n *version ([0-9]+(\\.[0-9]+)*)")
        set(version "${CMAKE_MATCH_1}")
      endif()
    endif()
    if(version AND (NOT minimum OR version VERSION_GREATER minimum))
      set(minimum "${version}")
    endif()
  endforeach()
  set(${out} "${minimum}" PARENT_SCOPE)
endfunction()
