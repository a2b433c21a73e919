#!/usr/bin/env bash
# The layers include only downward. Fails (exit 1, one line per include)
# when
#   - a file of platform/, numerics/, sharehub/, communication/, core/,
#     analysis/ or DAQDevices/ (tests included) includes ui/, controls/,
#     tools/ or gui/;
#   - a file of sim/ includes tools/, gui/, analysis/ or controls/ (the rig
#     and the simulators hold no program, window or analysis code).
#   scripts/check-layers.sh [repository root]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

status=0

# check <upward folders as an alternation> <folders to look in...>
check() {
    local above=$1
    shift
    local dirs=()
    for d in "$@"; do
        [ -d "$d" ] && dirs+=("$d")
    done
    [ ${#dirs[@]} -eq 0 ] && return 0
    local found
    found=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' \
        --include='*.inc' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($above)/" "${dirs[@]}" || true)
    if [ -n "$found" ]; then
        while IFS= read -r line; do
            echo "layer check: upward include: $line" >&2
        done <<<"$found"
        status=1
    fi
}

check 'ui|controls|tools|gui' platform numerics sharehub communication core analysis DAQDevices
check 'tools|gui|analysis|controls' sim

if [ $status -eq 0 ]; then
    echo "layer check: every include runs downward"
fi
exit $status
