# A build's install rules, stripped, into a fresh folder: what a package
# holds. Included by the scripts that make the packages.
function(ostrid_stage_install build stage what)
    file(REMOVE_RECURSE "${stage}")
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${build}" --prefix "${stage}" --strip
                    OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "staging ${what} failed")
    endif()
endfunction()
