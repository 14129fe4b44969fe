#!/usr/bin/env bash
# The Windows binaries compute the models' maths with the code compiled into
# them (musl's, the same algorithms as Linux's glibc), never with whatever
# the Windows runtime or Wine brings: none of those functions is imported
# from a DLL, and musl's tables are inside. Also prints the stripped sizes.
#
#   windows-maths.sh WINDOWS_BUILD
set -euo pipefail
build="$(cd "$1" && pwd)"
objdump=x86_64-w64-mingw32-objdump
nm=x86_64-w64-mingw32-nm
maths='exp|expf|log|logf|pow|powf|sin|sinf|cos|cosf|tan|tanf|log10|log10f|exp2|exp2f|log2|log2f'

failed=0
for f in OSTRID_artefacts/Release/VST3/OSTRID.vst3/Contents/x86_64-win/OSTRID.vst3 OSTRID_artefacts/Release/CLAP/OSTRID.clap \
         OSTRID_artefacts/Release/Standalone/OSTRID.exe tools/ostrid-render.exe; do
    imported=$("$objdump" -p "$build/$f" | awk '/DLL Name:/ { dll = $3 } /^\t +[0-9a-f]+ +[0-9]+ +[A-Za-z_0-9]+$/ { print dll ":" $NF }' |
               grep -E ":($maths)$" | tr '\n' ' ' || true)
    tables=$("$nm" "$build/$f" | grep -cE ' (__exp2f_data|__exp_data|__log_data|__pow_log_data|__rem_pio2)$' || true)
    if [ -z "$imported" ] && [ "$tables" -ge 4 ]; then
        echo "ok - $(basename "$f") imports none of the models' maths and carries musl's ($tables tables and helpers)"
    else
        echo "FAIL - $(basename "$f"): imports ${imported:-nothing} of the maths, $tables of musl's tables"
        failed=$((failed + 1))
    fi
done

if [ -d "$build/windows-stage" ]; then
    echo "stripped sizes (bytes):"
    (cd "$build/windows-stage" && find . -type f \( -name '*.exe' -o -name '*.clap' -o -name '*.vst3' \) -printf '  %p %s\n' | sort)
fi
[ "$failed" -eq 0 ]
