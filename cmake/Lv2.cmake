# The LV2 plug-in: our own layer over the engine (Source/formats). The
# bundle's description is written by the build from the parameter table, the
# programs and the port map.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OSTRID_LV2_SDK REQUIRED IMPORTED_TARGET lv2)

ostrid_add_plugin_module(OSTRID_LV2 LV2/OSTRID.lv2 Source/formats/lv2/Lv2Plugin.cpp Source/formats/lv2/Lv2Ui.cpp Source/formats/lv2/HostWindowSize.cpp)
target_link_libraries(OSTRID_LV2 PRIVATE PkgConfig::OSTRID_LV2_SDK X11::X11)
set_target_properties(OSTRID_LV2 PROPERTIES PREFIX lib)
get_target_property(OSTRID_LV2_DIR OSTRID_LV2 LIBRARY_OUTPUT_DIRECTORY)

ostrid_add_executable(ostrid-lv2-description tools/lv2/Lv2DescriptionMain.cpp)

set(OSTRID_LV2_TTL manifest.ttl dsp.ttl ui.ttl presets.ttl)
list(TRANSFORM OSTRID_LV2_TTL PREPEND "${OSTRID_LV2_DIR}/")
add_custom_command(OUTPUT ${OSTRID_LV2_TTL}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${OSTRID_LV2_DIR}"
    COMMAND ostrid-lv2-description "${OSTRID_LV2_DIR}" $<TARGET_FILE_NAME:OSTRID_LV2>
    DEPENDS ostrid-lv2-description
    COMMENT "Describing the LV2 bundle")
add_custom_target(OSTRID_LV2_description ALL DEPENDS ${OSTRID_LV2_TTL})
add_dependencies(OSTRID_LV2 OSTRID_LV2_description)
