# The CLAP plug-in: our own layer over the engine (Source/formats), on the
# CLAP 1.1 headers Debian ships inside dpf-source.
find_path(OSTRID_CLAP_INCLUDE_DIR clap/entry.h PATHS /usr/share/dpf/distrho/src NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

ostrid_add_plugin_module(OSTRID_CLAP CLAP Source/formats/clap/ClapPlugin.cpp)
target_include_directories(OSTRID_CLAP SYSTEM PRIVATE "${OSTRID_CLAP_INCLUDE_DIR}")
set_target_properties(OSTRID_CLAP PROPERTIES PREFIX "" SUFFIX ".clap")
