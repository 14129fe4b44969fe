# Run by the linux-archive target: the plug-ins, the programs and the guide as
# the install rules lay them out under a prefix (stripped), with install.sh
# and the licence, packed as OSTRID-<version>-linux-<arch>.tar.gz. The same
# commit gives the same bytes: files sorted, owned by root, dated at
# SOURCE_DATE_EPOCH (else the commit's time), gzip without a name or time.
include("${CMAKE_CURRENT_LIST_DIR}/StageInstall.cmake")
set(stage "${BUILD}/linux-archive/${NAME}")
file(REMOVE_RECURSE "${BUILD}/linux-archive")
ostrid_stage_install("${BUILD}" "${stage}" "the Linux archive")
# install.sh learns which machine the archive is for, to refuse any other.
configure_file("${SOURCE}/packaging/linux/install.sh" "${stage}/install.sh" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY "${SOURCE}/LICENSE" DESTINATION "${stage}")

include("${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake")
ostrid_source_date_epoch(epoch "${SOURCE}")
if(epoch STREQUAL "")
    set(epoch 0)
endif()
set(archive "${BUILD}/${NAME}.tar.gz")
execute_process(COMMAND sh -c "tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch} --mode=u+rwX,go+rX,go-w -cf - '${NAME}' | gzip -9n > '${archive}'"
                WORKING_DIRECTORY "${BUILD}/linux-archive" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "packing ${archive} failed")
endif()
message(STATUS "${archive}")
