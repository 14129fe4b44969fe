#!/bin/sh
# Installs OSTRID from this folder, for you or for every user, and says where.
#
#   ./install.sh              for you: ~/.vst3, ~/.lv2, ~/.clap, ~/.local/bin, ~/.local/share
#   sudo ./install.sh --system   for every user: /usr/local (and /usr/lib/clap, where CLAP hosts look)
#   ./install.sh --uninstall [--system]   takes those files, and the folders it made, away again
#
# On Debian and Ubuntu the .deb package is the better way for every user; --system
# refuses to install beside it, and never removes a file the package owns.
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

# The machine this archive's programs run on (written when the archive is made).
archive_arch=@ARCH@
case "$(uname -m)" in
    aarch64 | arm64) this_arch=arm64 ;;
    *) this_arch=$(uname -m) ;;
esac

# DESTDIR stages a system install elsewhere (for packagers and tests): another
# machine's tree may be staged there, and the package manager's files are not
# the ones it sees.
root="${DESTDIR:-}"
if [ -z "$root" ] && [ "$uninstall" = 0 ] && [ "$archive_arch" != "$this_arch" ]; then
    echo "install.sh: this archive is for $archive_arch machines and this one is $this_arch; nothing installed." >&2
    echo "install.sh: take the OSTRID archive whose name ends in linux-$this_arch.tar.gz." >&2
    exit 1
fi

if [ "$system" = 1 ]; then
    vst3="$root/usr/local/lib/vst3" lv2="$root/usr/local/lib/lv2" clap="$root/usr/lib/clap"
    bin="$root/usr/local/bin" share="$root/usr/local/share"
else
    [ -n "${HOME:-}" ] || { echo "install.sh: HOME is not set" >&2; exit 1; }
    vst3="$HOME/.vst3" lv2="$HOME/.lv2" clap="$HOME/.clap" bin="$HOME/.local/bin" share="$HOME/.local/share"
fi
shared="applications/ostrid.desktop icons/hicolor/256x256/apps/ostrid.png man/man1/ostrid.1.gz man/man1/ostrid-render.1.gz doc/ostrid"
# Where install.sh notes the folders it made, so that --uninstall removes only those.
made="$share/ostrid/folders-made"

# Is a path the Debian package's? Only the system's own folders can be.
packaged() {
    [ -z "$root" ] && command -v dpkg-query > /dev/null 2>&1 && dpkg-query -S "$1" > /dev/null 2>&1
}
package_installed() {
    [ -z "$root" ] && command -v dpkg-query > /dev/null 2>&1 &&
        dpkg-query -W -f '${Status}' ostrid 2> /dev/null | grep -q "ok installed"
}

if [ "$system" = 1 ] && [ -z "$root" ] && [ "$(id -u)" != 0 ]; then
    echo "install.sh: --system writes to /usr/local and /usr/lib/clap, which only root may change:" >&2
    if [ "$uninstall" = 1 ]; then
        echo "install.sh:   sudo ./install.sh --uninstall --system" >&2
    else
        echo "install.sh:   sudo ./install.sh --system   (or ./install.sh to install for yourself)" >&2
    fi
    exit 1
fi

if [ "$uninstall" = 1 ]; then
    removed=0
    remove() {
        [ -e "$1" ] || [ -L "$1" ] || return 0
        if packaged "$1"; then
            echo "install.sh: $1 belongs to the Debian package ostrid; left in place (sudo apt remove ostrid removes it)."
            return 0
        fi
        rm -rf "$1"
        removed=$((removed + 1))
    }
    for f in "$vst3/OSTRID.vst3" "$lv2/OSTRID.lv2" "$clap/OSTRID.clap" "$bin/ostrid" "$bin/ostrid-render"; do remove "$f"; done
    for f in $shared; do remove "$share/$f"; done
    # Deepest first, and only while empty: a folder that holds anything else stays.
    if [ -f "$made" ]; then
        folders=$(sort -r "$made")
        rm -f "$made"
        rmdir "$share/ostrid" 2> /dev/null || true
        printf '%s\n' "$folders" | while IFS= read -r d; do [ -z "$d" ] || rmdir "$d" 2> /dev/null || true; done
    fi
    if [ "$removed" = 0 ]; then
        echo "install.sh: OSTRID is not installed in $vst3, $lv2, $clap, $bin or $share; nothing removed." >&2
        exit 1
    fi
    echo "OSTRID removed from $vst3, $lv2, $clap, $bin and $share."
    exit 0
fi

if [ "$system" = 1 ] && package_installed; then
    echo "install.sh: the Debian package ostrid already installs OSTRID for every user; nothing installed." >&2
    echo "install.sh: keep one of them: sudo apt remove ostrid and run ./install.sh --system again, or keep the package" >&2
    echo "install.sh: (./install.sh without --system gives only you a copy of your own, which hosts load first)." >&2
    exit 1
fi

# Makes a folder and those above it that are missing, noting each one made.
newly_made=$(mktemp)
trap 'rm -f "$newly_made"' EXIT
make_folder() {
    [ -d "$1" ] && return 0
    make_folder "$(dirname "$1")"
    mkdir "$1"
    printf '%s\n' "$1" >> "$newly_made"
}

for d in "$vst3" "$lv2" "$clap" "$bin"; do make_folder "$d"; done
rm -rf "$vst3/OSTRID.vst3" "$lv2/OSTRID.lv2"
cp -R "$here/lib/vst3/OSTRID.vst3" "$vst3/"
cp -R "$here/lib/lv2/OSTRID.lv2" "$lv2/"
cp "$here/lib/clap/OSTRID.clap" "$clap/"
cp "$here/bin/ostrid" "$here/bin/ostrid-render" "$bin/"
for f in $shared; do
    make_folder "$(dirname "$share/$f")"
    rm -rf "${share:?}/$f"
    cp -R "$here/share/$f" "$share/$f"
done
make_folder "$share/ostrid"
# A reinstall keeps what the first install made.
{ if [ -f "$made" ]; then cat "$made"; fi; cat "$newly_made"; } | sort -u > "$made.new"
mv "$made.new" "$made"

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
