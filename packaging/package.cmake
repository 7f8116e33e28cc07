# `cpack` (make package): the Debian package omraflash_<version>_amd64.deb from the install rules,
# its dependencies computed from the binaries by dpkg-shlibdeps. Build it from a tree configured
# with CMAKE_INSTALL_PREFIX=/usr: the programs find their window programs under that prefix.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME omraflash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The OMRAFlash authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the maker's optical drives")
# The long description as Debian shows it, in lines of under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "\
OMRAFlash updates the firmware of the maker's CD-RW writers, CD-RW/DVD combo
drives, DVD-ROM readers and DVD writers over SG_IO (/dev/sr*). The firmware
travels inside the program. It lists the drives the firmware fits, sends the
firmware bank by bank, waits for the drive to program itself and verifies a
read-back checksum, in a window or in the terminal.
The package also holds omraflash-sim, the same program on simulated drives,
and ofs-image, the tool for the firmware container.")
set(CPACK_RESOURCE_FILE_LICENSE ${OMRA_ROOT}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${OMRA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
