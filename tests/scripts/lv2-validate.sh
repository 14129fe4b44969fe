#!/usr/bin/env bash
# Checks an LV2 bundle's description against the installed LV2 specifications:
# any error fails. Usage: lv2-validate.sh BUNDLE-FOLDER
set -euo pipefail
bundle="$1"
log=$(lv2_validate "$bundle"/*.ttl 2>&1) || { echo "$log"; exit 1; }
echo "$log" | tail -1
if echo "$log" | grep -q '^error:'; then
    echo "$log" | grep -A4 '^error:'
    exit 1
fi
echo "$log" | grep -q "Found 0 errors" || { echo "$log"; exit 1; }
