# What `cmake --install` puts in place: the program, its desktop entry and its icon.
include(GNUInstallDirs)
install(TARGETS omraflash RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${OMRA_ROOT}/packaging/omraflash.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${OMRA_ROOT}/assets/omraflash.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
