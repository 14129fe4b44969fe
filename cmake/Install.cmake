# Where everything goes on a Linux system (--prefix and DESTDIR honoured), and the
# Debian package made from the same rules: `cpack -G DEB` in the build folder.
include(GNUInstallDirs)

# Hosts look for plug-ins in <prefix>/lib/{vst3,lv2,clap}, never in a multiarch
# libdir, which GNUInstallDirs picks for a /usr prefix.
set(OSTRID_PLUGIN_DIR lib)

install(DIRECTORY "$<TARGET_FILE_DIR:OSTRID_VST3>/../../"
        DESTINATION "${OSTRID_PLUGIN_DIR}/vst3/OSTRID.vst3" USE_SOURCE_PERMISSIONS)
install(DIRECTORY "$<TARGET_FILE_DIR:OSTRID_LV2>/"
        DESTINATION "${OSTRID_PLUGIN_DIR}/lv2/OSTRID.lv2" USE_SOURCE_PERMISSIONS)
install(FILES "$<TARGET_FILE:OSTRID_CLAP>" DESTINATION "${OSTRID_PLUGIN_DIR}/clap")

# The Standalone is "ostrid" on the command line and in desktop menus.
install(PROGRAMS "$<TARGET_FILE:OSTRID_Standalone>" DESTINATION "${CMAKE_INSTALL_BINDIR}" RENAME ostrid)
install(TARGETS ostrid-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES packaging/ostrid.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES Resources/ostrid-icon.png DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps" RENAME ostrid.png)

# `--strip` (and the package) strips the plug-ins and the Standalone too, which
# install(TARGETS) alone would leave: install(DIRECTORY) and (PROGRAMS) never strip.
# The Release build has no debug information; this drops the symbol tables.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    foreach(f \"${OSTRID_PLUGIN_DIR}/vst3/OSTRID.vst3/Contents/$<PATH:GET_FILENAME,$<TARGET_FILE_DIR:OSTRID_VST3>>/$<TARGET_FILE_NAME:OSTRID_VST3>\" \"${OSTRID_PLUGIN_DIR}/lv2/OSTRID.lv2/$<TARGET_FILE_NAME:OSTRID_LV2>\"
              \"${OSTRID_PLUGIN_DIR}/clap/$<TARGET_FILE_NAME:OSTRID_CLAP>\" \"${CMAKE_INSTALL_BINDIR}/ostrid\" \"${CMAKE_INSTALL_BINDIR}/ostrid-render\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${f}\" RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR \"cannot strip \${f}\")
        endif()
    endforeach()
endif()")

# The man pages, written from each program's own --help.
foreach(page ostrid ostrid-render)
    if(page STREQUAL "ostrid")
        set(program OSTRID_Standalone)
    else()
        set(program ostrid-render)
    endif()
    set(file "${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz")
    add_custom_command(OUTPUT "${file}"
        COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${program}> -DPAGE=${page} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DOUTPUT=${file}
                -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/ManPage.cmake"
        DEPENDS ${program} "${CMAKE_CURRENT_SOURCE_DIR}/cmake/ManPage.cmake"
        COMMENT "Writing the man page of ${page}" VERBATIM)
    list(APPEND OSTRID_MAN_PAGES "${file}")
endforeach()
add_custom_target(ostrid-man-pages ALL DEPENDS ${OSTRID_MAN_PAGES})
install(FILES ${OSTRID_MAN_PAGES} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Debian's changelog, from ours: the package's own version on top.
set(OSTRID_DEBIAN_CHANGELOG "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
add_custom_command(OUTPUT "${OSTRID_DEBIAN_CHANGELOG}"
    COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md -DVERSION=${PROJECT_VERSION}
            "-DMAINTAINER=${OSTRID_MAKER} <${OSTRID_EMAIL}>" -DOUTPUT=${OSTRID_DEBIAN_CHANGELOG}
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/DebianChangelog.cmake"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md" "${CMAKE_CURRENT_SOURCE_DIR}/cmake/DebianChangelog.cmake"
    COMMENT "Writing the Debian changelog" VERBATIM)
add_custom_target(ostrid-debian-changelog ALL DEPENDS "${OSTRID_DEBIAN_CHANGELOG}")

# (The licence is in the copyright file, as Debian keeps it.)
configure_file(packaging/copyright.in "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright" @ONLY)
install(FILES README.md CHANGELOG.md "${CMAKE_CURRENT_BINARY_DIR}/debian/copyright" "${OSTRID_DEBIAN_CHANGELOG}" "${OSTRID_USER_GUIDE}"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/ostrid")

# The maintainer scripts only tell of a per-user copy beside the package (and
# stand in for CPack's own, which would run ldconfig for the CLAP's folder).
foreach(script postinst postrm)
    set(SCRIPT ${script})
    if(script STREQUAL "postinst")
        set(WHEN configure)
        set(WHICH "which LV2 hosts load for that user instead of the package's")
        set(WHICH_LOCAL "which hosts list beside the package's, its programs first on the PATH")
        set(HOWTO "To leave only the package's, remove it:")
    else()
        set(WHEN remove)
        set(WHICH "which stays installed for that user")
        set(WHICH_LOCAL "which stays installed")
        set(HOWTO "To remove it too:")
    endif()
    configure_file(packaging/maintscript.in "${CMAKE_CURRENT_BINARY_DIR}/debian/${script}"
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_BINARY_DIR}/debian/postinst;${CMAKE_CURRENT_BINARY_DIR}/debian/postrm")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrid)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${OSTRID_MAKER}")
set(CPACK_PACKAGE_CONTACT "${OSTRID_MAKER} <${OSTRID_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "analogue-modelled dynamics compressor (VST3, LV2, CLAP, Standalone)")
set(CPACK_PACKAGE_DESCRIPTION "OSTRID is a dynamics compressor modelled at circuit level on an
analogue compressor module: a JFET gain element in a feedback loop,
program-dependent release, a stepped Ceiling switch and a side-chain
de-esser, followed by the module's output transformer. This package holds
the LV2, VST3 and CLAP plug-ins, the Standalone application (ostrid) and
the offline renderer (ostrid-render).")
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
# Modes and Installed-Size as the files give them, not the machine that packs.
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebRepack.cmake")
include(CPack)

# A plain archive for Linux users who do not use Debian's package manager:
# the install tree above under a prefix of its own, with install.sh.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(OSTRID_ARCHIVE_ARCH arm64)
else()
    set(OSTRID_ARCHIVE_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(OSTRID_LINUX_ARCHIVE "${OSTRID_PRODUCT}-${PROJECT_VERSION}-linux-${OSTRID_ARCHIVE_ARCH}")
add_custom_target(linux-archive
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR} -DNAME=${OSTRID_LINUX_ARCHIVE} -DARCH=${OSTRID_ARCHIVE_ARCH}
            -P ${PROJECT_SOURCE_DIR}/cmake/LinuxArchive.cmake
    DEPENDS OSTRID_VST3 OSTRID_LV2 OSTRID_CLAP OSTRID_Standalone ostrid-render user-guide
    COMMENT "Making ${OSTRID_LINUX_ARCHIVE}.tar.gz" VERBATIM)
