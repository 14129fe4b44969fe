# Run by the windows-packages target: stages the install rules (stripped),
# then makes the NSIS installer and the zip of the same files.
set(stage "${BUILD}/windows-stage")
file(REMOVE_RECURSE "${stage}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${stage}" --strip
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "staging the Windows files failed")
endif()

# What the uninstall entry tells Windows' settings page, in KiB.
file(GLOB_RECURSE files "${stage}/*")
set(bytes 0)
foreach(f IN LISTS files)
    file(SIZE "${f}" size)
    math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR OSTRID_INSTALLED_KB "(${bytes} + 1023) / 1024")

set(STAGE "${stage}")
set(OSTRID_INSTALLER "${BUILD}/${NAME}-setup.exe")
configure_file("${TEMPLATE}" "${BUILD}/ostrid.nsi" @ONLY)
if(NOT MAKENSIS)
    message(FATAL_ERROR "makensis (Debian's nsis) is needed for the installer")
endif()
execute_process(COMMAND "${MAKENSIS}" -V2 -NOCD "${BUILD}/ostrid.nsi" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "makensis failed")
endif()

file(REMOVE "${BUILD}/${NAME}.zip")
file(GLOB top RELATIVE "${stage}" "${stage}/*")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${BUILD}/${NAME}.zip" --format=zip ${top}
                WORKING_DIRECTORY "${stage}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "making the zip failed")
endif()
message(STATUS "${OSTRID_INSTALLER} and ${BUILD}/${NAME}.zip")
