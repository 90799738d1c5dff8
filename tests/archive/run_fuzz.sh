#!/bin/sh
# run_fuzz.sh FUZZER PACK SECONDS: fuzzes the archive decoder for SECONDS in a scratch
# directory, starting from hand-made and packed archives. Inputs that fail are kept next to
# the test's working directory as archive_fuzz-*; the scratch directory is removed.
set -eu
fuzzer=$(realpath "$1")
pack=$(realpath "$2")
seconds=$3
artifacts="$PWD/archive_fuzz-"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/seeds" "$work/run"

printf '\200\100\100' >"$work/seeds/clear_end"
printf '\200\020\110\120\050\010' >"$work/seeds/abab"
printf '\200\020\140\120\020' >"$work/seeds/aaa"
seq 1 3000 >"$work/numbers"
yes daybreak | head -c 20000 >"$work/words"
"$pack" "$work/numbers" "$work/seeds/numbers"
"$pack" --max-width 12 "$work/numbers" "$work/seeds/numbers12"
"$pack" --clear-every 37 --pad-ones "$work/numbers" "$work/seeds/numbers37"
"$pack" "$work/words" "$work/seeds/words"

cd "$work/run"
"$fuzzer" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$work/seeds"
if [ -e temp.xm ]; then
    echo "temp.xm left behind" >&2
    exit 1
fi
