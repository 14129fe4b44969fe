#!/usr/bin/env bash
# The AVX2 lane form is the one source compiled for AVX2. Any inline function
# it emits that another source also emits (a JUCE or standard library
# template, say) could be the copy the linker keeps, and would then run AVX2
# instructions on processors without them. Every function it may share must
# therefore be one of its own AVX2 instantiations.
set -euo pipefail
objects="$1"
object=""
IFS=';' read -ra list <<< "$objects"
for o in "${list[@]}"; do
    case "$o" in *Avx2Lanes.cpp.o) object="$o" ;; esac
done
if [ -z "$object" ]; then
    echo "no AVX2 lane form in this build: nothing to check"
    exit 0
fi
shared=$(nm -C --defined-only "$object" | awk '$2 == "W" || $2 == "V" || $2 == "u"' | grep -v 'DW.ref.__gxx_personality_v0' | grep -v 'xsimd::sse4_2, xsimd::avx2' || true)
if [ -n "$shared" ]; then
    echo "the AVX2 lane form emits functions other sources may share:"
    echo "$shared"
    exit 1
fi
echo "the AVX2 lane form shares no function with the rest of the product"
