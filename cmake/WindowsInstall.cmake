# The Windows layout, as the installer and the zip hold it:
#   VST3/OSTRID.vst3/...    for Common Files\VST3
#   CLAP/OSTRID.clap        for Common Files\CLAP
#   OSTRID/OSTRID.exe, OSTRID/ostrid-render.exe, the user guide, changelog
#   LICENSE.txt
# `cmake --install build-windows --prefix DIR` lays it out; the target
# windows-packages makes OSTRID-<version>-win64-setup.exe (NSIS) and
# OSTRID-<version>-win64.zip in the build folder from the same rules.
install(DIRECTORY "$<TARGET_FILE_DIR:OSTRID_VST3>/../../" DESTINATION "VST3/${OSTRID_PRODUCT}.vst3")
install(FILES "$<TARGET_FILE:OSTRID_CLAP>" DESTINATION CLAP)
install(PROGRAMS "$<TARGET_FILE:OSTRID_Standalone>" DESTINATION "${OSTRID_PRODUCT}")
install(TARGETS ostrid-render RUNTIME DESTINATION "${OSTRID_PRODUCT}")
install(FILES "${OSTRID_USER_GUIDE}" DESTINATION "${OSTRID_PRODUCT}")
# Text files as Windows' editors show them.
foreach(doc CHANGELOG.md:${OSTRID_PRODUCT}/CHANGELOG.txt LICENSE:LICENSE.txt)
    string(REPLACE ":" ";" doc "${doc}")
    list(GET doc 0 from)
    list(GET doc 1 to)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/windows-docs/${to}")
    configure_file("${from}" "${out}" COPYONLY)
    file(READ "${out}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${out}" "${text}")
    get_filename_component(dir "${to}" DIRECTORY)
    if(NOT dir)
        set(dir .)
    endif()
    install(FILES "${out}" DESTINATION "${dir}")
endforeach()

# install(DIRECTORY) and (PROGRAMS) never strip: the plug-ins and the
# Standalone are stripped here, as install(TARGETS) strips the renderer.
install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
    foreach(f \"VST3/${OSTRID_PRODUCT}.vst3/Contents/x86_64-win/$<TARGET_FILE_NAME:OSTRID_VST3>\" \"CLAP/$<TARGET_FILE_NAME:OSTRID_CLAP>\"
              \"${OSTRID_PRODUCT}/$<TARGET_FILE_NAME:OSTRID_Standalone>\")
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${f}\" RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR \"cannot strip \${f}\")
        endif()
    endforeach()
endif()")

find_program(OSTRID_MAKENSIS makensis)
set(OSTRID_WINDOWS_PACKAGE "${OSTRID_PRODUCT}-${PROJECT_VERSION}-win64")
add_custom_target(windows-packages
    COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DMAKENSIS=${OSTRID_MAKENSIS} -DNAME=${OSTRID_WINDOWS_PACKAGE}
            -DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/windows/ostrid.nsi.in -DOSTRID_PRODUCT=${OSTRID_PRODUCT}
            -DOSTRID_MAKER=${OSTRID_MAKER} -DOSTRID_SITE=${OSTRID_SITE} -DPROJECT_VERSION=${PROJECT_VERSION}
            -DOSTRID_ICON=${OSTRID_WINDOWS_ICON} -DOSTRID_COPYRIGHT=${OSTRID_COPYRIGHT} -DOSTRID_RC_DOTTED=${OSTRID_RC_DOTTED}
            -DPROJECT_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} -DPROJECT_VERSION_MINOR=${PROJECT_VERSION_MINOR}
            -DWINE_RUN=${PROJECT_SOURCE_DIR}/scripts/wine-run.sh -DPYTHON=${OSTRID_DEBIAN_PYTHON} -DSOURCE=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/WindowsPackages.cmake
    DEPENDS OSTRID_VST3 OSTRID_CLAP OSTRID_Standalone ostrid-render user-guide
    COMMENT "Making ${OSTRID_WINDOWS_PACKAGE}-setup.exe and ${OSTRID_WINDOWS_PACKAGE}.zip" VERBATIM)
