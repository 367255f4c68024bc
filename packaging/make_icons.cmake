# Draws the program's icon from one of the show's own screens: a headless run of the demo on
# the demo slides, a frame from its circles phase, resampled to each icon size.
# cmake -DSNDSHOW=... -DDEMO_SLIDES=... -DICON_TOOL=... -DWORK=DIR -DOUTPUT=DIR -DNAME=ID
#       -DSIZES=16,32,... -P make_icons.cmake
function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status
                    OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${status}): ${errors}")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/frames)
run(${DEMO_SLIDES} ${WORK})
# At a fixed gain and clock the run is the same every time; frame 3750 (53.6 s into the demo
# beat) has circles in green, yellow and blue around the middle of the screen.
run(${SNDSHOW} --headless --demo --gain 0 --clock 0 --frames frames)
string(REPLACE "," ";" SIZES "${SIZES}")
file(REMOVE_RECURSE ${OUTPUT})
run(${ICON_TOOL} ${WORK}/frames/003750.png ${OUTPUT} ${NAME} ${SIZES})
file(REMOVE_RECURSE ${WORK})
