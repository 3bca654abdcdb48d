# Builds one man page: the version filled in, checked by groff with every warning on (a warning
# fails the build), then compressed as Debian installs man pages.
#   cmake -DSOURCE=page.1 -DOUTPUT=page.1.gz -DVERSION=x.y.z -P build-man-page.cmake
file(READ "${SOURCE}" page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
get_filename_component(name "${SOURCE}" NAME)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
set(plain "${folder}/${name}")
file(WRITE "${plain}" "${page}")

execute_process(COMMAND groff -man -ww -z -Tutf8 "${plain}"
                RESULT_VARIABLE result ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${name}: groff warns:\n${warnings}")
endif()

# -n leaves the name and time out, so the same page always compresses to the same bytes.
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: gzip failed")
endif()
