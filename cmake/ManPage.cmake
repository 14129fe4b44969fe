# Writes a program's man page from its own --help and --version, so the page never
# drifts from the program, compressed as Debian ships man pages.
# Run as: cmake -DTOOL=... -DPAGE=ostrid|ostrid-render -DOUTPUT=....1.gz [-DEMULATOR=...] -P ManPage.cmake
# (EMULATOR: what runs a cross-built program on the building machine).
execute_process(COMMAND ${EMULATOR} "${TOOL}" --help OUTPUT_VARIABLE help RESULT_VARIABLE helpResult)
execute_process(COMMAND ${EMULATOR} "${TOOL}" --version OUTPUT_VARIABLE version RESULT_VARIABLE versionResult)
if(NOT helpResult EQUAL 0 OR NOT versionResult EQUAL 0)
    message(FATAL_ERROR "${PAGE} --help/--version failed")
endif()

string(REGEX MATCH "^[^ ]+ ([^\n]*)" _ "${version}")
set(number "${CMAKE_MATCH_1}")

# roff: backslashes become \e, and a line may not start with a dot or a quote.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "\n." "\n\\&." help "${help}")
string(REPLACE "\n'" "\n\\&'" help "${help}")
string(REPLACE "-" "\\-" help "${help}")

if(PAGE STREQUAL "ostrid-render")
    set(summary "run the OSTRID compressor over audio files without a host")
    set(description "ostrid-render runs the OSTRID plug-in itself, the same code the VST3, LV2, CLAP and
Standalone builds run, over WAV, AIFF or FLAC files. The output is written under a
temporary name and renamed only when complete.")
    set(status "0 on success, 1 when a file cannot be read or written, 2 for a command line that
cannot be understood.")
    set(seeAlso ".BR ostrid (1);
the OSTRID README in /usr/share/doc/ostrid.")
elseif(PAGE STREQUAL "ostrid")
    set(summary "the OSTRID compressor as a standalone application")
    set(description "ostrid shows the compressor's front plate in a window and runs live audio through it:
through JACK (and PipeWire's JACK) when a server runs, otherwise ALSA. Choose the
device in its Options menu. Its input starts muted, so that a microphone cannot
feed back through speakers: click Settings... in the notice at the top of the
window (or Options, Audio/MIDI Settings) and untick \"Mute audio input\".
.PP
The same compressor runs as a VST3, LV2 and CLAP plug-in in a DAW.")
    set(status "0 when it ends normally, 1 without an X display, 2 for an argument it does not take.")
    set(seeAlso ".BR ostrid-render (1);
the OSTRID README in /usr/share/doc/ostrid.")
else()
    message(FATAL_ERROR "no man page text for '${PAGE}'")
endif()

string(TOUPPER "${PAGE}" title)
file(WRITE "${OUTPUT}.roff" ".TH ${title} 1 \"\" \"OSTRID ${number}\" \"User Commands\"
.SH NAME
${PAGE} \\- ${summary}
.SH SYNOPSIS
.nf
${help}.fi
.SH DESCRIPTION
${description}
.SH EXIT STATUS
${status}
.SH SEE ALSO
${seeAlso}
")
# -n: no name or time stamp inside, so the same page compresses to the same bytes.
execute_process(COMMAND gzip -9nc "${OUTPUT}.roff" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE gzipResult)
if(NOT gzipResult EQUAL 0)
    message(FATAL_ERROR "gzip failed on the ${PAGE} page")
endif()
