# Writes a C++ source that holds files as byte arrays, for the table declared in
# src/state/EmbeddedFiles.h. Run as a script at build time:
#
#   cmake -DLIST=<list file> -DOUTPUT=<source> -P EmbedFiles.cmake
#
# Each line of the list file is "NAME<TAB>PATH": NAME is how the program looks the file up.

file(STRINGS "${LIST}" lines ENCODING UTF-8)

set(arrays "")
set(entries "")
set(index 0)

foreach(line IN LISTS lines)
    string(FIND "${line}" "\t" tab)
    if(tab LESS 1)
        message(FATAL_ERROR "EmbedFiles: malformed line '${line}' in ${LIST}")
    endif()
    string(SUBSTRING "${line}" 0 ${tab} name)
    math(EXPR pathStart "${tab} + 1")
    string(SUBSTRING "${line}" ${pathStart} -1 path)

    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Sixty-four bytes a line keeps the source readable by tools that dislike long lines.
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){64})" "\\1\n    " bytes "${bytes}")

    string(REPLACE "\\" "\\\\" quotedName "${name}")
    string(REPLACE "\"" "\\\"" quotedName "${quotedName}")

    # A trailing zero keeps every array non-empty (and text files terminated).
    string(APPEND arrays "    const unsigned char file${index}[] = {\n    ${bytes}0x00 };\n\n")
    string(APPEND entries "    { \"${quotedName}\", file${index}, ${size} },\n")
    math(EXPR index "${index} + 1")
endforeach()

set(content "// Written by cmake/EmbedFiles.cmake from ${LIST}; do not edit.\n\n#include \"state/EmbeddedFiles.h\"\n\nnamespace\n{\n${arrays}}\n\nconst EmbeddedFile EmbeddedFiles::table[] = {\n${entries}    { nullptr, nullptr, 0 }\n};\n")

# Only a changed table is written, so that nothing above it is rebuilt for nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
    if(previous STREQUAL content)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
