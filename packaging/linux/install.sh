#!/bin/sh
# Installs OSTRID from this folder, for you or for every user, and says where.
#
#   ./install.sh              for you: ~/.vst3, ~/.lv2, ~/.clap, ~/.local/bin, ~/.local/share
#   sudo ./install.sh --system   for every user: /usr/local (and /usr/lib/clap, where CLAP hosts look)
#   ./install.sh --uninstall [--system]   takes those files away again
#
# On Debian and Ubuntu the .deb package is the better way for every user; do not
# install both for the same users, or hosts may list OSTRID twice.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
system=0 uninstall=0
for arg in "$@"; do
    case "$arg" in
        --system) system=1 ;;
        --uninstall) uninstall=1 ;;
        -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "install.sh: unknown option $arg (--system, --uninstall, --help)" >&2; exit 2 ;;
    esac
done

# DESTDIR stages a system install elsewhere (for packagers and tests).
root="${DESTDIR:-}"
if [ "$system" = 1 ]; then
    vst3="$root/usr/local/lib/vst3" lv2="$root/usr/local/lib/lv2" clap="$root/usr/lib/clap"
    bin="$root/usr/local/bin" share="$root/usr/local/share"
else
    [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 1; }
    vst3="$HOME/.vst3" lv2="$HOME/.lv2" clap="$HOME/.clap" bin="$HOME/.local/bin" share="$HOME/.local/share"
fi
shared="applications/ostrid.desktop icons/hicolor/256x256/apps/ostrid.png man/man1/ostrid.1.gz man/man1/ostrid-render.1.gz doc/ostrid"

if [ "$uninstall" = 1 ]; then
    rm -rf "$vst3/OSTRID.vst3" "$lv2/OSTRID.lv2" "$clap/OSTRID.clap" "$bin/ostrid" "$bin/ostrid-render"
    for f in $shared; do rm -rf "${share:?}/$f"; done
    echo "OSTRID removed from $vst3, $lv2, $clap, $bin and $share."
    exit 0
fi

mkdir -p "$vst3" "$lv2" "$clap" "$bin"
rm -rf "$vst3/OSTRID.vst3" "$lv2/OSTRID.lv2"
cp -R "$here/lib/vst3/OSTRID.vst3" "$vst3/"
cp -R "$here/lib/lv2/OSTRID.lv2" "$lv2/"
cp "$here/lib/clap/OSTRID.clap" "$clap/"
cp "$here/bin/ostrid" "$here/bin/ostrid-render" "$bin/"
for f in $shared; do
    mkdir -p "$(dirname "$share/$f")"
    rm -rf "${share:?}/$f"
    cp -R "$here/share/$f" "$share/$f"
done

echo "OSTRID installed:"
echo "  VST3        $vst3/OSTRID.vst3"
echo "  LV2         $lv2/OSTRID.lv2"
echo "  CLAP        $clap/OSTRID.clap"
echo "  Standalone  $bin/ostrid"
echo "  Renderer    $bin/ostrid-render"
echo "  User guide  $share/doc/ostrid/user-guide.html"
echo "Rescan plug-ins in your host, and look for OSTRID by KEMaudio."
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "($bin is not on your PATH: start the programs by their full path, or add it.)" ;;
esac
if [ "$system" = 0 ] && [ -e /usr/lib/vst3/OSTRID.vst3 ]; then
    echo "Note: OSTRID is also installed for every user (/usr/lib); hosts load your copy first."
fi
