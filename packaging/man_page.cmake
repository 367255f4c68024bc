# Builds a man page from its scdoc source: PAGE.1, and PAGE.1.gz compressed as Debian wants.
# cmake -DSCDOC=... -DSOURCE=PAGE.1.scd -DPAGE=DIR/PAGE.1 -DDATE_EPOCH=SECONDS -P man_page.cmake
# The page's date is the release date, so every build of one version gives the same bytes.
set(ENV{SOURCE_DATE_EPOCH} ${DATE_EPOCH})
execute_process(COMMAND ${SCDOC} INPUT_FILE ${SOURCE} OUTPUT_FILE ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    file(REMOVE ${PAGE})
    message(FATAL_ERROR "scdoc failed on ${SOURCE}: ${errors}")
endif()
execute_process(COMMAND gzip -9 -n -f -k ${PAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${PAGE}")
endif()
