# Where everything goes on a Linux system (--prefix and DESTDIR honoured), and the
# Debian package made from the same rules: `cpack -G DEB` in the build folder.
include(GNUInstallDirs)

# The plug-ins as the formats' conventions name them: lib/vst3, lib/lv2, lib/clap.
install(DIRECTORY "$<TARGET_FILE_DIR:OSTRID_VST3>/../../"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/vst3/OSTRID.vst3" USE_SOURCE_PERMISSIONS)
install(DIRECTORY "$<TARGET_FILE_DIR:OSTRID_LV2>/"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/lv2/OSTRID.lv2" USE_SOURCE_PERMISSIONS)

install(FILES "$<TARGET_FILE:OSTRID_CLAP>" DESTINATION "${CMAKE_INSTALL_LIBDIR}/clap")

# The Standalone is "ostrid" on the command line and in desktop menus.
install(PROGRAMS "$<TARGET_FILE:OSTRID_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME ostrid)
install(TARGETS ostrid-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES packaging/ostrid.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES Resources/ostrid-icon.png DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps" RENAME ostrid.png)

set(OSTRID_MAN_PAGE "${CMAKE_CURRENT_BINARY_DIR}/ostrid-render.1")
add_custom_command(OUTPUT "${OSTRID_MAN_PAGE}"
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:ostrid-render> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DOUTPUT=${OSTRID_MAN_PAGE}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/ManPage.cmake"
    DEPENDS ostrid-render "${CMAKE_CURRENT_SOURCE_DIR}/cmake/ManPage.cmake"
    COMMENT "Writing the man page of ostrid-render")
add_custom_target(ostrid-man-page ALL DEPENDS "${OSTRID_MAN_PAGE}")
install(FILES "${OSTRID_MAN_PAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

install(FILES README.md LICENSE CHANGELOG.md packaging/copyright DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/ostrid")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrid)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${OSTRID_MAKER}")
set(CPACK_PACKAGE_CONTACT "${OSTRID_MAKER} <${OSTRID_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "analogue-modelled dynamics compressor (VST3, LV2, CLAP, Standalone)")
set(CPACK_PACKAGE_DESCRIPTION "OSTRID is a dynamics compressor modelled at circuit level on an analogue
compressor module: a JFET gain element in a feedback loop, program-dependent
release, a stepped Ceiling switch and a side-chain de-esser, followed by the
module's output transformer. This package holds the LV2, VST3 and CLAP plug-ins, the
Standalone application (ostrid) and the offline renderer (ostrid-render).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack asks dpkg for the architecture, which names the machine that builds;
# a cross-build packages for its target (and runs cpack with DEB_HOST_ARCH
# set, so that dpkg-shlibdeps reads the target's libraries).
if(CMAKE_CROSSCOMPILING)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    endif()
endif()
set(CPACK_STRIP_FILES ON)
# The Standalone opens JACK at run time when it is there; ALSA works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kemaudio.com")
# The build's own folder never leaks into the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
