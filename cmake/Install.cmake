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
function(zeph60_install_launcher program)
  set(ZEPH60_LAUNCHED ${program})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/launcher.in ${CMAKE_BINARY_DIR}/${program}-launcher @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/${program}-launcher DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${program})
endfunction()
zeph60_install_launcher(zeph60-config)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/zeph60-config.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
if(EXISTS ${CMAKE_SOURCE_DIR}/resources/zeph60_64.png)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/zeph60_64.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME zeph60-config.png)
endif()

# The command-line front end, with a launcher on the same per-user folder, and both man pages.
if(TARGET zeph60ctl)
  install(TARGETS zeph60ctl RUNTIME DESTINATION ${ZEPH60_INSTALL_APPDIR})
  zeph60_install_launcher(zeph60ctl)
endif()
# Installed compressed, as man finds them and packages carry them.
set(_man_pages)
foreach(page zeph60-config.1 zeph60ctl.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/man/${page} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page} VERBATIM)
  list(APPEND _man_pages ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
add_custom_target(zeph60_man_pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# systemd user units: the MQTT service and the timer that writes the Prometheus textfile
# (systemctl --user enable --now zeph60-mqtt.service / zeph60-prometheus.timer).
set(ZEPH60_USER_UNIT_DIR lib/systemd/user CACHE STRING "Where the systemd user units go, under the prefix")
foreach(unit zeph60-mqtt.service zeph60-prometheus.service)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/systemd/${unit}.in ${CMAKE_BINARY_DIR}/systemd/${unit} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/systemd/${unit} DESTINATION ${ZEPH60_USER_UNIT_DIR})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/cmake/systemd/zeph60-prometheus.timer DESTINATION ${ZEPH60_USER_UNIT_DIR})

# Alerting rules for the metrics of zeph60ctl list --prometheus.
install(FILES ${CMAKE_SOURCE_DIR}/docs/prometheus/zeph60-alerts.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zeph60-config/prometheus)
