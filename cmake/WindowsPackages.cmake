# Run by the windows-packages target: stages the install rules (stripped),
# then makes the NSIS installer and the zip of the same files.
include("${CMAKE_CURRENT_LIST_DIR}/StageInstall.cmake")
set(stage "${BUILD}/windows-stage")
ostrid_stage_install("${BUILD}" "${stage}" "the Windows files")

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

# The zip carries nothing of the machine that packs it (see the script).
file(REMOVE "${BUILD}/${NAME}.zip")
execute_process(COMMAND "${PYTHON}" "${SOURCE}/scripts/reproducible-zip.py" "${BUILD}/${NAME}.zip" "${stage}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "making the zip failed")
endif()
message(STATUS "${OSTRID_INSTALLER} and ${BUILD}/${NAME}.zip")
