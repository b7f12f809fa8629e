# Installed layout: the program with its resources/ and Firmware/ under lib/zeph60, and a
# launcher that runs it from a per-user application folder (the tools write beside themselves).
include(GNUInstallDirs)
set(ZEPH60_INSTALL_APPDIR ${CMAKE_INSTALL_LIBDIR}/zeph60)
if(TARGET zeph60-config)
  install(TARGETS zeph60-config RUNTIME DESTINATION ${ZEPH60_INSTALL_APPDIR})
endif()
install(DIRECTORY ${ZEPH60_APP_DIR}/resources ${ZEPH60_APP_DIR}/Firmware
        DESTINATION ${ZEPH60_INSTALL_APPDIR} USE_SOURCE_PERMISSIONS
        PATTERN "*.tmp" EXCLUDE PATTERN "*.cfg" EXCLUDE PATTERN "*.lock" EXCLUDE)
configure_file(${CMAKE_SOURCE_DIR}/cmake/zeph60-config-launcher.in ${CMAKE_BINARY_DIR}/zeph60-config-launcher @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/zeph60-config-launcher DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME zeph60-config)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/zeph60-config.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
if(EXISTS ${CMAKE_SOURCE_DIR}/resources/zeph60_64.png)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/zeph60_64.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME zeph60-config.png)
endif()

# The command-line front end, with a launcher on the same per-user folder, and both man pages.
if(TARGET zeph60ctl)
  install(TARGETS zeph60ctl RUNTIME DESTINATION ${ZEPH60_INSTALL_APPDIR})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/zeph60ctl-launcher.in ${CMAKE_BINARY_DIR}/zeph60ctl-launcher @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/zeph60ctl-launcher DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME zeph60ctl)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/docs/man/zeph60-config.1 ${CMAKE_SOURCE_DIR}/docs/man/zeph60ctl.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
