# The Debian package: whatever the install rules install, plus the AppStream metainfo, the
# copyright file and the README. `cpack -G DEB` in a release build makes it.
include(GNUInstallDirs)
set(ZEPH60_PACKAGE_NAME zeph60-config)
set(ZEPH60_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${ZEPH60_PACKAGE_NAME})
set(ZEPH60_SCREENSHOT_URL "https://www.quelvan.example/zeph60/screenshots"
    CACHE STRING "Where the metainfo's screenshots (docs/*.png) are published")
set(ZEPH60_PACKAGE_MAINTAINER "Quelvan Networks <support@quelvan.example>"
    CACHE STRING "Maintainer field of the Debian package")

configure_file(${CMAKE_SOURCE_DIR}/cmake/zeph60-config.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/com.quelvan.zeph60-config.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/com.quelvan.zeph60-config.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(EXISTS ${CMAKE_SOURCE_DIR}/resources/zeph60_32.png)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/zeph60_32.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME zeph60-config.png)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/cmake/copyright DESTINATION ${ZEPH60_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${ZEPH60_DOC_DIR})
# Debian wants a compressed changelog beside the copyright file.
set(_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${_changelog}
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/changelog > ${_changelog}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(zeph60_changelog ALL DEPENDS ${_changelog})
install(FILES ${_changelog} DESTINATION ${ZEPH60_DOC_DIR})

# A release build takes Debian's hardening flags, as a package built by Debian's own tools would:
# fortified functions, stack protector, relro and bind-now. Their -O2 and -g are left out: the
# release build keeps its -O3, and the package is stripped anyway.
option(ZEPH60_DEB_BUILDFLAGS "Build a release with the flags of dpkg-buildflags (hardening=+all)" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(ZEPH60_DEB_BUILDFLAGS AND DPKG_BUILDFLAGS AND CMAKE_BUILD_TYPE STREQUAL "Release"
   AND NOT ZEPH60_SANITIZE AND NOT ZEPH60_FUZZ)
  foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${_kind}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(_flags UNIX_COMMAND "${_flags}")
    list(FILTER _flags EXCLUDE REGEX "^-O|^-g$")
    if(_kind STREQUAL "LDFLAGS")
      target_link_options(zeph60_options INTERFACE ${_flags})
    else()
      target_compile_options(zeph60_options INTERFACE ${_flags})
    endif()
  endforeach()
endif()

# Stripped as Debian strips (dh_strip): debugging symbols, and the .comment and .note sections,
# from the programs and from the tools in resources/ (which come in as a folder).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB _files \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZEPH60_INSTALL_APPDIR}/*\"
                     \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ZEPH60_INSTALL_APPDIR}/resources/*\")
    foreach(_file \${_files})
      if(IS_DIRECTORY \${_file} OR IS_SYMLINK \${_file})
        continue()
      endif()
      file(READ \${_file} _magic LIMIT 4 HEX)
      if(_magic STREQUAL \"7f454c46\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                                --remove-section=.note \${_file} COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()")

set(CPACK_PACKAGE_NAME ${ZEPH60_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Quelvan Networks")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration utility for ZEPH60 powerline Ethernet adapters")
set(CPACK_PACKAGE_DESCRIPTION
  "Finds every ZEPH60 powerline adapter reachable through the local one and\n\
manages them: the device list with link rates and quality, renaming, factory\n\
reset, the network ID, one QoS rule, the powerline mode, a local firmware\n\
upgrade and a device history with a diagnostics report.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEPH60_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZEPH60_MAKER_SUPPORT_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as a plugin, so no library dependency names it: the rate store's SQLite driver.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_GENERATOR DEB)
include(CPack)
