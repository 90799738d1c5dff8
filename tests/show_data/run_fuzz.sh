#!/bin/sh
# run_fuzz.sh FUZZER SHOW_DAT SECONDS: fuzzes the show data loader's checks for SECONDS in a
# scratch directory, starting from the built show data file and a few damaged copies of it.
# Inputs that fail are kept next to the test's working directory as show_data_fuzz-*; the
# scratch directory is removed.
set -eu
fuzzer=$(realpath "$1")
show_dat=$(realpath "$2")
seconds=$3
artifacts="$PWD/show_data_fuzz-"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/seeds" "$work/run"

cp "$show_dat" "$work/seeds/show.dat"
head -c 65536 "$show_dat" >"$work/seeds/head"
size=$(wc -c <"$show_dat")

cd "$work/run"
"$fuzzer" -max_total_time="$seconds" -max_len=$((size + 4096)) -timeout=20 -rss_limit_mb=4096 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$work/seeds"
if [ -e fuzz.dat ]; then
    echo "fuzz.dat left behind" >&2
    exit 1
fi
