# The LV2 plug-in: our own layer around the processor (Source/formats), in a
# bundle beside the other formats' artefacts. The bundle's description is
# written by the build from the parameter table, the programs and the port map.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OSTRID_LV2_SDK REQUIRED IMPORTED_TARGET lv2)

set(OSTRID_LV2_DIR "${CMAKE_BINARY_DIR}/OSTRID_artefacts/${CMAKE_BUILD_TYPE}/LV2/OSTRID.lv2")

add_library(OSTRID_LV2 MODULE Source/formats/Lv2Plugin.cpp Source/formats/Lv2Ui.cpp)
target_link_libraries(OSTRID_LV2 PRIVATE OSTRID ostrid_warnings PkgConfig::OSTRID_LV2_SDK)
# Debian's LV2 headers, not the copy JUCE's hosting code carries.
target_include_directories(OSTRID_LV2 PRIVATE "$<FILTER:$<TARGET_PROPERTY:OSTRID,INCLUDE_DIRECTORIES>,EXCLUDE,LV2_SDK>")
set_target_properties(OSTRID_LV2 PROPERTIES
    OUTPUT_NAME OSTRID
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY "${OSTRID_LV2_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# Only the two entry points are visible: a host that links JUCE itself (or
# another JUCE plug-in in the same process) keeps its own copy apart.
target_link_options(OSTRID_LV2 PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)

ostrid_add_executable(ostrid-lv2-description tools/lv2/Lv2DescriptionMain.cpp)

set(OSTRID_LV2_TTL manifest.ttl dsp.ttl ui.ttl presets.ttl)
list(TRANSFORM OSTRID_LV2_TTL PREPEND "${OSTRID_LV2_DIR}/")
add_custom_command(OUTPUT ${OSTRID_LV2_TTL}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${OSTRID_LV2_DIR}"
    COMMAND ostrid-lv2-description "${OSTRID_LV2_DIR}" libOSTRID.so
    DEPENDS ostrid-lv2-description
    COMMENT "Describing the LV2 bundle")
add_custom_target(OSTRID_LV2_description ALL DEPENDS ${OSTRID_LV2_TTL})
add_dependencies(OSTRID_LV2 OSTRID_LV2_description)
