# What `cmake --install` puts in place: the program, its window program (which it starts when a
# display answers), its desktop entry and its icon.
include(GNUInstallDirs)
install(TARGETS omraflash RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET omraflash-desktop)
  install(TARGETS omraflash-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/omraflash)
endif()
install(FILES ${OMRA_ROOT}/packaging/omraflash.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${OMRA_ROOT}/assets/omraflash.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
