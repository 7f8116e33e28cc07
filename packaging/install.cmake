# What `cmake --install` and the Debian package put in place: the program, the simulator and the
# image tool; the window programs (which they start when a display answers) where they look for
# them; the desktop entry, the icons, the AppStream metadata, the manual pages, the shell
# completion and the documents.
include(GNUInstallDirs)
install(TARGETS omraflash omraflash-sim ofs-image RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program omraflash-desktop omraflash-sim-desktop)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/omraflash)
  endif()
endforeach()

install(FILES ${OMRA_ROOT}/packaging/omraflash.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(side 16 22 24 32 48 64 128 256)
  install(FILES ${OMRA_ROOT}/assets/hicolor/omraflash-${side}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps
          RENAME omraflash.png)
endforeach()
install(FILES ${OMRA_ROOT}/assets/omraflash.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(OMRA_APPSTREAM_ID org.omraflash.omraflash)
configure_file(${OMRA_ROOT}/packaging/omraflash.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${OMRA_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${OMRA_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual pages and the changelog compressed as Debian keeps them (no time stamp inside, so
# the same sources give the same package).
set(OMRA_PACKAGE_MAINTAINER "The OMRAFlash authors <omraflash@example.org>" CACHE STRING
    "Maintainer of the Debian package (name <address>)")
configure_file(${OMRA_ROOT}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog.in
               @ONLY)
set(omra_compressed)
foreach(page omraflash omraflash-sim ofs-image)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
                     COMMAND ${CMAKE_COMMAND} -E copy ${OMRA_ROOT}/docs/man/${page}.1
                             ${CMAKE_BINARY_DIR}/packaging/${page}.1
                     COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/packaging/${page}.1
                     DEPENDS ${OMRA_ROOT}/docs/man/${page}.1 VERBATIM)
  list(APPEND omra_compressed ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${OMRA_ROOT}/packaging/omraflash.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${page})
endforeach()
set(gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${gz}
                   COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/packaging/changelog.in
                           ${CMAKE_BINARY_DIR}/packaging/changelog
                   COMMAND gzip -9 -n -f ${CMAKE_BINARY_DIR}/packaging/changelog
                   DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.in VERBATIM)
list(APPEND omra_compressed ${gz})
add_custom_target(omra_compressed_docs ALL DEPENDS ${omra_compressed})

install(FILES ${gz} ${OMRA_ROOT}/packaging/copyright ${OMRA_ROOT}/README.md
              ${OMRA_ROOT}/docs/architecture.md ${OMRA_ROOT}/docs/image-format.md
              ${OMRA_ROOT}/docs/performance.md ${OMRA_ROOT}/docs/scenario-format.md
              ${OMRA_ROOT}/docs/transcript-format.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/omraflash)
