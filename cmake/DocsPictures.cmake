# Draws the README's two pictures with the tools themselves: the render plot of
# the demo loop (default program) and the measurement report (default program).
# Run as: cmake -DRENDER=... -DDEMO=... -DOUT=folder -P DocsPictures.cmake
file(MAKE_DIRECTORY "${OUT}")
foreach(step
        "${DEMO};${OUT}/loop.wav"
        "${RENDER};${OUT}/loop.wav;${OUT}/loop-out.wav;--quiet;--plot;${OUT}/render-plot.png"
        "${RENDER};--measure;${OUT}/measurement-report.png")
    execute_process(COMMAND ${step} OUTPUT_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed: ${step}")
    endif()
endforeach()
file(REMOVE "${OUT}/loop.wav" "${OUT}/loop-out.wav" "${OUT}/measurement-report.json")
