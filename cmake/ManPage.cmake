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

# roff: backslashes become \e, a line may not start with a dot or a quote, and
# a minus sign is \-. A semicolon would split a line as a CMake list, and a
# bracket keep two lines as one.
function(roff_line out text)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    if(text MATCHES "^[.']")
        set(text "\\&${text}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --help, in man's own sections: the usage lines (without "usage:") are the
# SYNOPSIS, the lines up to the first option the start of the DESCRIPTION,
# and each "  --option  text" line, with the deeper-indented lines after it,
# an entry of OPTIONS.
string(REPLACE ";" "@SEMICOLON@" help "${help}")
string(REPLACE "[" "@LEFTBRACKET@" help "${help}")
string(REPLACE "]" "@RIGHTBRACKET@" help "${help}")
string(REPLACE "\n" ";" helpLines "${help}")
set(synopsis "")
set(helpDescription "")
set(options "")
set(phase inSynopsis)
set(option "")
macro(flush_option)
    if(NOT option STREQUAL "")
        roff_line(optionName "${option}")
        string(STRIP "${optionText}" optionText)
        roff_line(optionText "${optionText}")
        string(APPEND options ".TP\n.B ${optionName}\n${optionText}\n")
    endif()
    set(option "")
    set(optionText "")
endmacro()
foreach(line IN LISTS helpLines)
    if(phase STREQUAL inSynopsis)
        if(synopsis STREQUAL "" AND line MATCHES "^[Uu]sage: (.*)")
            set(line "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^       (.*)")
            set(line "${CMAKE_MATCH_1}")
        elseif(NOT line MATCHES "^ ")
            set(phase inDescription)
        endif()
        if(phase STREQUAL inSynopsis)
            roff_line(line "${line}")
            string(APPEND synopsis "${line}\n")
            continue()
        endif()
    endif()
    if(line MATCHES "^  (-[^ ]+) +(.*)")
        flush_option()
        set(phase inOptions)
        set(option "${CMAKE_MATCH_1}")
        set(optionText "${CMAKE_MATCH_2}")
    elseif(phase STREQUAL inOptions AND line MATCHES "^    +(.*)")
        string(APPEND optionText " ${CMAKE_MATCH_1}")
    elseif(phase STREQUAL inDescription AND NOT line STREQUAL "")
        roff_line(line "${line}")
        string(APPEND helpDescription "${line}\n")
    endif()
endforeach()
flush_option()

if(PAGE STREQUAL "ostrid-render")
    set(summary "run the OSTRID compressor over audio files without a host")
    set(description "ostrid-render runs the OSTRID plug-in itself, the same code the VST3, LV2, CLAP and
Standalone builds run, over WAV, AIFF or FLAC files. The output is written under a
temporary name and renamed only when complete.")
    set(status "0 on success, 1 when a file cannot be read or written, 2 for a command line that
cannot be understood.")
    set(seeAlso ".BR ostrid (1);
the OSTRID user guide, user-guide.html in /usr/share/doc/ostrid (the Debian package) or in
share/doc/ostrid where the Linux archive was installed.")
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
the OSTRID user guide, user-guide.html in /usr/share/doc/ostrid (the Debian package) or in
share/doc/ostrid where the Linux archive was installed.")
    # Its --help names its two options in the usage line only.
    if(options STREQUAL "")
        set(options ".TP\n.B \\-\\-help\nprint the usage and end\n.TP\n.B \\-\\-version\nprint the version and end\n")
    endif()
else()
    message(FATAL_ERROR "no man page text for '${PAGE}'")
endif()

string(TOUPPER "${PAGE}" title)
set(page ".TH ${title} 1 \"\" \"OSTRID ${number}\" \"User Commands\"
.SH NAME
${PAGE} \\- ${summary}
.SH SYNOPSIS
.nf
${synopsis}.fi
.SH DESCRIPTION
${helpDescription}.PP
${description}
.SH OPTIONS
${options}.SH EXIT STATUS
${status}
.SH SEE ALSO
${seeAlso}
")
string(REPLACE "@SEMICOLON@" ";" page "${page}")
string(REPLACE "@LEFTBRACKET@" "[" page "${page}")
string(REPLACE "@RIGHTBRACKET@" "]" page "${page}")
file(WRITE "${OUTPUT}.roff" "${page}")
# -n: no name or time stamp inside, so the same page compresses to the same bytes.
execute_process(COMMAND gzip -9nc "${OUTPUT}.roff" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE gzipResult)
if(NOT gzipResult EQUAL 0)
    message(FATAL_ERROR "gzip failed on the ${PAGE} page")
endif()
