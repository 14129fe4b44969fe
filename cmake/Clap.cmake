# The CLAP plug-in: our own layer around the processor (Source/formats), on the
# CLAP 1.1 headers Debian ships inside dpf-source.
find_path(OSTRID_CLAP_INCLUDE_DIR clap/entry.h PATHS /usr/share/dpf/distrho/src NO_DEFAULT_PATH REQUIRED)

set(OSTRID_CLAP_DIR "${CMAKE_BINARY_DIR}/OSTRID_artefacts/${CMAKE_BUILD_TYPE}/CLAP")

add_library(OSTRID_CLAP MODULE Source/formats/ClapPlugin.cpp)
target_link_libraries(OSTRID_CLAP PRIVATE OSTRID ostrid_warnings)
target_include_directories(OSTRID_CLAP PRIVATE $<TARGET_PROPERTY:OSTRID,INCLUDE_DIRECTORIES>)
target_include_directories(OSTRID_CLAP SYSTEM PRIVATE "${OSTRID_CLAP_INCLUDE_DIR}")
set_target_properties(OSTRID_CLAP PROPERTIES
    OUTPUT_NAME OSTRID
    PREFIX ""
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY "${OSTRID_CLAP_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# Only clap_entry is visible: JUCE inside stays apart from a host's own.
target_link_options(OSTRID_CLAP PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
