#!/usr/bin/env bash
# The layers include only downward. Fails (exit 1, one line per include)
# when
#   - a file of platform/, numerics/, sharehub/, communication/, core/,
#     analysis/ or DAQDevices/ (tests included) includes ui/, controls/,
#     tools/ or gui/;
#   - a file of sim/ includes tools/, gui/, analysis/ or controls/ (the rig
#     and the simulators hold no program, window or analysis code);
#   - inside gui/, a file includes a folder of gui/ that is not below its
#     own, in the order
#       kit/ < app/ < documents/ < setup/ < results/, run/ < shell/ < main/
#     (results/ and run/ do not include each other), or gui/ holds a folder
#     of code the order does not name. Tests (tests/, runtests/) and the
#     benchmarks (bench/) may include any folder.
#   scripts/check-layers.sh [repository root]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

status=0

# check [--code] <upward folders as an alternation> <folders to look in...>
# --code: the tests and benchmarks below the folders are not looked in.
check() {
    local skip=()
    if [ "$1" = --code ]; then
        skip=(--exclude-dir=tests --exclude-dir=runtests --exclude-dir=bench --exclude-dir=fuzz)
        shift
    fi
    local above=$1
    shift
    local dirs=()
    for d in "$@"; do
        [ -d "$d" ] && dirs+=("$d")
    done
    [ ${#dirs[@]} -eq 0 ] && return 0
    local found
    found=$(grep -rnE "${skip[@]}" --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' \
        --include='*.cpp' --include='*.inc' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($above)/" \
        "${dirs[@]}" || true)
    if [ -n "$found" ]; then
        while IFS= read -r line; do
            echo "layer check: upward include: $line" >&2
        done <<<"$found"
        status=1
    fi
}

check 'ui|controls|tools|gui' platform numerics sharehub communication core analysis DAQDevices
check 'tools|gui|analysis|controls' sim

# LM's layers, bottom to top; a line names the folders of one layer.
gui_layers=(kit app documents setup "results run" shell main)
for ((i = 0; i < ${#gui_layers[@]}; i++)); do
    above=()
    for ((j = i + 1; j < ${#gui_layers[@]}; j++)); do
        above+=(${gui_layers[j]})
    done
    for folder in ${gui_layers[i]}; do
        # the other folder of the same layer is above it too
        upward=("${above[@]}")
        for peer in ${gui_layers[i]}; do
            [ "$peer" != "$folder" ] && upward+=("$peer")
        done
        upward+=(bench)
        check --code "$(IFS='|'; echo "${upward[*]/#/gui/}")" "gui/$folder"
    done
done
if [ -d gui ]; then
    for d in gui/*/; do
        name=$(basename "$d")
        case " ${gui_layers[*]} bench " in
        *" $name "*) ;;
        *)
            if [ -n "$(find "$d" -name '*.cpp' -o -name '*.h' | head -1)" ]; then
                echo "layer check: gui/$name/ is in no layer of gui/ (scripts/check-layers.sh)" >&2
                status=1
            fi
            ;;
        esac
    done
fi

if [ $status -eq 0 ]; then
    echo "layer check: every include runs downward"
fi
exit $status
