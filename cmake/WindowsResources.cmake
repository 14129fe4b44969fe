# Version resources (and, for programs, an application manifest) for the
# Windows binaries, from the project's one version and identity. Explorer's
# Properties, Details and hosts that list a module's version read them.
#
#   ostrid_windows_resources(TARGET DESCRIPTION "..." [NAME base] [ICON file.ico] [REPLACE_JUCE_RC])
#
# NAME: the file's name without its suffix, where the target's OUTPUT_NAME is
# not plain text (JUCE's targets set it through a generator expression).
# REPLACE_JUCE_RC: the target has JUCE's generated resources.rc (the
# Standalone); ours takes its place.
set(OSTRID_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(OSTRID_RC_DOTTED "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

function(ostrid_windows_resources target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "REPLACE_JUCE_RC" "DESCRIPTION;ICON;NAME" "")
    set(OSTRID_RC_DESCRIPTION "${arg_DESCRIPTION}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(OSTRID_RC_TYPE VFT_APP)
        set(suffix ".exe")
    else()
        set(OSTRID_RC_TYPE VFT_DLL)
        get_target_property(suffix ${target} SUFFIX)
        if(NOT suffix)
            set(suffix ".dll")
        endif()
    endif()
    get_target_property(base ${target} OUTPUT_NAME)
    if(arg_NAME)
        set(base "${arg_NAME}")
    elseif(NOT base)
        set(base "${target}")
    elseif(base MATCHES "\\$<")
        message(FATAL_ERROR "${target}: give its file name (NAME), its OUTPUT_NAME is ${base}")
    endif()
    set(OSTRID_RC_FILE "${base}${suffix}")
    set(OSTRID_RC_INTERNAL "${base}")

    set(dir "${CMAKE_BINARY_DIR}/generated/windows-resources")
    set(OSTRID_RC_EXTRA "")
    if(arg_ICON)
        string(APPEND OSTRID_RC_EXTRA "IDI_ICON1 ICON \"${arg_ICON}\"\n")
    endif()
    if(type STREQUAL "EXECUTABLE")
        set(OSTRID_MANIFEST_NAME "${OSTRID_MAKER}.${OSTRID_PRODUCT}.${base}")
        set(OSTRID_MANIFEST_LEVEL asInvoker)
        configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/ostrid.manifest.in" "${dir}/${target}.manifest" @ONLY)
        # 1 24: the process's own manifest (CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST).
        string(APPEND OSTRID_RC_EXTRA "1 24 \"${dir}/${target}.manifest\"\n")
    endif()
    configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in" "${dir}/${target}.rc" @ONLY)

    if(arg_REPLACE_JUCE_RC)
        # JUCE's own file (fewer fields, no manifest) would be a second version resource.
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources EXCLUDE REGEX "/JuceLibraryCode/resources\\.rc$")
        set_target_properties(${target} PROPERTIES SOURCES "${sources}")
    endif()
    target_sources(${target} PRIVATE "${dir}/${target}.rc")
endfunction()
