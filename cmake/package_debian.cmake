# The Linux install by the desktop's conventions (desktop entry, icons,
# metainfo, manual, changelog) and the Debian package made from it.

configure_file(manifest/linux/desktop-entry.in
  ${CMAKE_BINARY_DIR}/generated/${VANTLE_IDENTIFIER}.desktop @ONLY)
configure_file(manifest/linux/metainfo.xml.in
  ${CMAKE_BINARY_DIR}/generated/${VANTLE_IDENTIFIER}.metainfo.xml @ONLY)
string(SUBSTRING "${VANTLE_RELEASE_DATE}" 0 4 VANTLE_RELEASE_YEAR)
configure_file(manifest/linux/copyright.in ${CMAKE_BINARY_DIR}/generated/copyright @ONLY)
configure_file(manifest/linux/manual.1.in ${CMAKE_BINARY_DIR}/generated/${VANTLE_PACKAGE_NAME}.1 @ONLY)
# The changelog's date in the form Debian asks for, from the release date.
execute_process(COMMAND date -u -R -d "${VANTLE_RELEASE_DATE}"
  OUTPUT_VARIABLE VANTLE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(manifest/linux/changelog.in ${CMAKE_BINARY_DIR}/generated/changelog @ONLY)
foreach(text changelog ${VANTLE_PACKAGE_NAME}.1)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/generated/${text}.gz
    COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/generated/${text} > ${CMAKE_BINARY_DIR}/generated/${text}.gz
    DEPENDS ${CMAKE_BINARY_DIR}/generated/${text})
endforeach()

# The icon at the sizes desktops look up, made from the one drawing.
set(VANTLE_ICON_SIZES 16 24 32 48 64 128 256 512)
add_executable(vantle_icon_sizes tools/icon_sizes.cpp)
target_link_libraries(vantle_icon_sizes PRIVATE vantle_icon_scale PNG::PNG)
set(VANTLE_SIZED_ICONS)
foreach(size IN LISTS VANTLE_ICON_SIZES)
  list(APPEND VANTLE_SIZED_ICONS ${CMAKE_BINARY_DIR}/generated/icons/${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${VANTLE_SIZED_ICONS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/icons
  COMMAND vantle_icon_sizes ${PROJECT_SOURCE_DIR}/manifest/icons/icon.png ${CMAKE_BINARY_DIR}/generated/icons
          ${VANTLE_ICON_SIZES}
  DEPENDS vantle_icon_sizes manifest/icons/icon.png
  COMMENT "Making the icon at the desktop sizes")
add_custom_target(vantle_linux_files ALL DEPENDS ${VANTLE_SIZED_ICONS} ${CMAKE_BINARY_DIR}/generated/changelog.gz
  ${CMAKE_BINARY_DIR}/generated/${VANTLE_PACKAGE_NAME}.1.gz)

install(TARGETS vantle-node-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vantle-toolkit vantle-webview LIBRARY DESTINATION ${VANTLE_MODULE_INSTALL_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS vantle-loopback-proxy LIBRARY DESTINATION ${VANTLE_MODULE_INSTALL_DIR}/gio
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A stripped install, as the package makes, also drops the compiler's
# .comment section, as Debian's own stripping (dh_strip) does; CPack's
# stripping keeps it.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary ${CMAKE_INSTALL_BINDIR}/vantle-node-desktop ${VANTLE_MODULE_INSTALL_DIR}/vantle-toolkit.so
                   ${VANTLE_MODULE_INSTALL_DIR}/vantle-webview.so ${VANTLE_MODULE_INSTALL_DIR}/gio/libvantle-loopback-proxy.so)
      execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${CMAKE_BINARY_DIR}/generated/${VANTLE_IDENTIFIER}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/generated/${VANTLE_IDENTIFIER}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS VANTLE_ICON_SIZES)
  install(FILES ${CMAKE_BINARY_DIR}/generated/icons/${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${VANTLE_IDENTIFIER}.png)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/generated/copyright ${CMAKE_BINARY_DIR}/generated/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VANTLE_PACKAGE_NAME})
install(FILES ${CMAKE_BINARY_DIR}/generated/${VANTLE_PACKAGE_NAME}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A Debian package from the rules above: cmake --build build --target package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VANTLE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${VANTLE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${VANTLE_SUMMARY})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION ${VANTLE_PACKAGE_SECTION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTLE_MAINTAINER})
# The summary comes first by itself; the rest, in lines that fit: CPack
# indents the lines of a description but does not wrap them.
string(REPLACE " " ";" words "${VANTLE_DESCRIPTION} ${VANTLE_LONG_DESCRIPTION}")
set(text "")
set(line "")
foreach(word IN LISTS words)
  string(LENGTH "${line} ${word}" length)
  if(line AND length GREATER 72)
    string(APPEND text "${line}\n")
    set(line "${word}")
  elseif(line)
    string(APPEND line " ${word}")
  else()
    set(line "${word}")
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${text}${line}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_THREADS 0)
include(CPack)
