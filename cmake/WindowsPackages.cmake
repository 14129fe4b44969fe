# Run by the windows-packages target: stages the install rules (stripped),
# then makes the NSIS installer and the zip of the same files.
include("${CMAKE_CURRENT_LIST_DIR}/StageInstall.cmake")
set(stage "${BUILD}/windows-stage")
ostrid_stage_install("${BUILD}" "${stage}" "the Windows files")
# The zip keeps Unix modes: a package's, whatever the umask of the build.
execute_process(COMMAND chmod -R u+rwX,go+rX,go-w "${stage}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not set the modes in ${stage}")
endif()

# A release (SOURCE_DATE_EPOCH set) dates every packed file at its commit, so
# the same commit packs the same bytes.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
macro(ostrid_date_files where)
    if(NOT epoch STREQUAL "")
        execute_process(COMMAND find "${where}" -exec touch -h -d "@${epoch}" {} + RESULT_VARIABLE touched)
        if(NOT touched EQUAL 0)
            message(FATAL_ERROR "could not date the files in ${where}")
        endif()
    endif()
endmacro()
ostrid_date_files("${stage}")

set(STAGE "${stage}")
set(OSTRID_INSTALLER_NAME "${NAME}-setup.exe")
set(OSTRID_INSTALLER "${BUILD}/${OSTRID_INSTALLER_NAME}")
set(OSTRID_UNINSTALLER_MAKER "${BUILD}/windows-uninstaller/make-uninstaller.exe")
set(OSTRID_UNINSTALLER "${BUILD}/windows-uninstaller/Uninstall.exe")
configure_file("${TEMPLATE}" "${BUILD}/ostrid.nsi" @ONLY)
if(NOT MAKENSIS)
    message(FATAL_ERROR "makensis (Debian's nsis) is needed for the installer")
endif()

# The uninstaller, with its own version resource: a program made for the
# purpose writes it (under Wine, the Windows build's emulator), then the
# installer ships it as a file.
file(REMOVE_RECURSE "${BUILD}/windows-uninstaller")
file(MAKE_DIRECTORY "${BUILD}/windows-uninstaller")
execute_process(COMMAND "${MAKENSIS}" -V2 -NOCD -DINNER "${BUILD}/ostrid.nsi" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "makensis failed (the uninstaller's maker)")
endif()
execute_process(COMMAND "${WINE_RUN}" "${OSTRID_UNINSTALLER_MAKER}" RESULT_VARIABLE status)
if(NOT status EQUAL 0 AND NOT status EQUAL 2)
    message(FATAL_ERROR "the uninstaller's maker failed under Wine (${status})")
endif()
if(NOT EXISTS "${OSTRID_UNINSTALLER}")
    message(FATAL_ERROR "no uninstaller came out: is Wine installed (scripts/install-deps.sh test)?")
endif()
ostrid_date_files("${OSTRID_UNINSTALLER}")

execute_process(COMMAND "${MAKENSIS}" -V2 -NOCD "${BUILD}/ostrid.nsi" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "makensis failed")
endif()

# Entries in name order, not the file system's, and their DOS times (local
# time, in a zip) written for UTC.
file(REMOVE "${BUILD}/${NAME}.zip")
file(GLOB_RECURSE packed RELATIVE "${stage}" "${stage}/*")
list(SORT packed)
string(REPLACE ";" "\n" packedList "${packed}")
file(WRITE "${BUILD}/windows-zip-files.txt" "${packedList}\n")
set(zipTime "")
if(NOT epoch STREQUAL "")
    string(TIMESTAMP when "%Y-%m-%d %H:%M:%S UTC" UTC)
    set(zipTime "--mtime=${when}")
endif()
set(ENV{TZ} UTC)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${BUILD}/${NAME}.zip" --format=zip ${zipTime}
                        "--files-from=${BUILD}/windows-zip-files.txt"
                WORKING_DIRECTORY "${stage}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "making the zip failed")
endif()
message(STATUS "${OSTRID_INSTALLER} and ${BUILD}/${NAME}.zip")
