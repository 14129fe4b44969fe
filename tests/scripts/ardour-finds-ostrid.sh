# Sourced by the Ardour scripts: `ardour_finds_ostrid VST3|LV2 BUNDLE` makes
# the bundle one that Ardour, run with this $HOME, lists, and exports what
# the session scripts name it by (OSTRID_TYPE, OSTRID_ID). Called plainly,
# not in a condition, so that a failing step stops the script under set -e.
ardour_finds_ostrid() {
    local format="$1" bundle
    bundle=$(realpath "$2")
    case "$format" in
        VST3)
            # Ardour lists a VST3 only after its scanner has seen it.
            mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/plugin_metadata"
            ln -s "$bundle" "$HOME/.vst3/OSTRID.vst3"
            LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/OSTRID.vst3"
            cat > "$HOME/.config/ardour7/plugin_metadata/scan_log" << LOG
<?xml version="1.0" encoding="UTF-8"?>
<PluginScanLog version="1">
  <PluginScanLogEntry type="VST3" path="$HOME/.vst3/OSTRID.vst3" scan-log="" scan-result="0"/>
</PluginScanLog>
LOG
            export OSTRID_ID="OSTRID" ;;
        LV2)
            LV2_PATH="$(dirname "$bundle")"
            export LV2_PATH
            export OSTRID_ID="https://kemaudio.com/plugins/ostrid" ;;
        *) echo "$0: the format is VST3 or LV2, not '$format'" >&2; return 2 ;;
    esac
    export OSTRID_TYPE="$format"
}
