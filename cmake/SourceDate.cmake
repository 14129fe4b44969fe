# The time a build's products are dated at: SOURCE_DATE_EPOCH where a release
# sets it, else the time of the commit checked out in SOURCE_DIR; empty when
# neither is known (an export without git, outside a release).
function(ostrid_source_date_epoch out sourceDir)
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(epoch STREQUAL "")
        execute_process(COMMAND git -C "${sourceDir}" log -1 --format=%ct
                        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        set(epoch "")
    endif()
    set(${out} "${epoch}" PARENT_SCOPE)
endfunction()
