# Writes the man page of ostrid-render from its own --help and --version, so the
# page never drifts from the tool. Run as: cmake -DTOOL=... -DOUTPUT=... [-DEMULATOR=...] -P ManPage.cmake
# (EMULATOR: what runs a cross-built tool on the building machine).
execute_process(COMMAND ${EMULATOR} "${TOOL}" --help OUTPUT_VARIABLE help RESULT_VARIABLE helpResult)
execute_process(COMMAND ${EMULATOR} "${TOOL}" --version OUTPUT_VARIABLE version RESULT_VARIABLE versionResult)
if(NOT helpResult EQUAL 0 OR NOT versionResult EQUAL 0)
    message(FATAL_ERROR "ostrid-render --help/--version failed")
endif()

string(REGEX MATCH "ostrid-render ([^\n]*)" _ "${version}")
set(number "${CMAKE_MATCH_1}")

# roff: backslashes become \e, and a line may not start with a dot or a quote.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "\n." "\n\\&." help "${help}")
string(REPLACE "\n'" "\n\\&'" help "${help}")
string(REPLACE "-" "\\-" help "${help}")

file(WRITE "${OUTPUT}" ".TH OSTRID-RENDER 1 \"\" \"OSTRID ${number}\" \"User Commands\"
.SH NAME
ostrid-render \\- run the OSTRID compressor over audio files without a host
.SH SYNOPSIS
.nf
${help}.fi
.SH DESCRIPTION
ostrid-render runs the OSTRID plug-in itself, the same code the VST3, LV2, CLAP and
Standalone builds run, over WAV, AIFF or FLAC files. The output is written under a
temporary name and renamed only when complete.
.SH EXIT STATUS
0 on success, 1 when a file cannot be read or written, 2 for a command line that
cannot be understood.
.SH SEE ALSO
The OSTRID README in /usr/share/doc/ostrid.
")
