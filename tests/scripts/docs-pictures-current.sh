#!/usr/bin/env bash
# The README's render plot and measurement report and the user guide's plate
# are what the tools draw now: each pixel the same as the committed picture.
# Usage: SCRIPT RENDER-TOOL DEMO-CLIP-TOOL ART-TOOL SOURCE-DIR SCRATCH-DIR
set -euo pipefail
render="$1" demo="$2" art="$3" source="$4" scratch="$5"
rm -rf "$scratch"
cmake -DRENDER="$render" -DDEMO="$demo" -DART="$art" -DOUT="$scratch" -P "$source/cmake/DocsPictures.cmake"
failed=0
for picture in render-plot.png measurement-report.png guide-plate.png; do
    # ImageMagick counts the pixels that differ (on stderr), and exits 1 when any do.
    differing=$(compare -metric AE "$source/docs/$picture" "$scratch/$picture" null: 2>&1 || true)
    if [ "$differing" = 0 ]; then
        echo "ok - docs/$picture is what the tool draws now"
    else
        echo "FAIL: docs/$picture differs from what the tool draws now ($differing pixels; $scratch/$picture)."
        echo "      Redraw it: cmake --build build --target docs-pictures, and commit docs/."
        failed=1
    fi
done
exit "$failed"
