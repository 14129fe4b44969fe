# Run by cpack once it has made the .deb. Two of CPack's choices depend on the
# machine rather than on the files: it counts each folder's own size on disk
# into Installed-Size (4 KiB on ext4, less on tmpfs), and it packs the modes the
# build's umask gave. So the package is unpacked, its modes set as a package's
# are, Installed-Size counted as dpkg-gencontrol counts it (each file's size in
# KiB rounded up, one for every folder and link) and the whole packed again,
# dated at SOURCE_DATE_EPOCH (else the commit's time).
include("${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake")
ostrid_source_date_epoch(epoch "${CMAKE_CURRENT_LIST_DIR}/..")
if(epoch STREQUAL "")
    set(epoch 0)
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "could not unpack ${deb}")
    endif()
    execute_process(COMMAND chmod -R u+rwX,go+rX,go-w "${tree}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "could not set the modes in ${tree}")
    endif()

    file(GLOB_RECURSE entries RELATIVE "${tree}" LIST_DIRECTORIES true "${tree}/*")
    set(kib 0)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^DEBIAN(/|$)")
            continue()
        endif()
        if(IS_SYMLINK "${tree}/${entry}" OR IS_DIRECTORY "${tree}/${entry}")
            math(EXPR kib "${kib} + 1")
        else()
            file(SIZE "${tree}/${entry}" bytes)
            math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
        endif()
    endforeach()
    file(READ "${tree}/DEBIAN/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")

    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
                    OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "could not pack ${deb} again")
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
