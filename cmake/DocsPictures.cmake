# Draws the documentation's pictures with the tools themselves: the render plot
# of the demo loop (default program), the measurement report (default program)
# and the user guide's numbered plate.
# Run as: cmake -DRENDER=... -DDEMO=... -DART=... -DOUT=folder -P DocsPictures.cmake
file(MAKE_DIRECTORY "${OUT}")
foreach(step
        "${DEMO};${OUT}/loop.wav"
        "${RENDER};${OUT}/loop.wav;${OUT}/loop-out.wav;--quiet;--plot;${OUT}/render-plot.png"
        "${RENDER};--measure;${OUT}/measurement-report.png"
        "${ART};--guide-plate;${OUT}/guide-plate.png")
    execute_process(COMMAND ${step} OUTPUT_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed: ${step}")
    endif()
endforeach()
file(REMOVE "${OUT}/loop.wav" "${OUT}/loop-out.wav" "${OUT}/measurement-report.json")
