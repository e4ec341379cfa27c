#!/usr/bin/env bash
# Converter speed and memory: converts a 4-colour job file of at least 1 GiB with
# `orbisk --convert` and, in the same run, writes with `cat`: `cat SOURCE SOURCE > OUT`, and
# `cat` of the source four times, which writes as many bytes as the conversion (each 4 x n byte
# line becomes 16 x n bytes). The converter makes its output durable (fsync before the rename),
# so each peer is also timed followed by `sync OUT`.
# Peak memory of a 1 GiB conversion is compared with that of a 1 MiB one.
#
#   bench/convert.sh [BUILD_DIR]     (default: build/; BENCH_TMP picks the scratch folder)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
orbisk=$build/bin/orbisk
[ -x "$orbisk" ] || { echo "convert.sh: $orbisk not built" >&2; exit 2; }
work=$(mktemp -d "${BENCH_TMP:-/tmp}/orbisk-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
# make_job FILE BYTES_PER_PLANE_LINE LINES: header, then lines x 4 planes of random-looking bytes.
make_job() {
  local file=$1 n=$2 lines=$3
  printf "$(le32 21845)$(le32 720)$(le32 720)$(le32 "$n")$(le32 "$lines")$(le32 $((n * 8)))$(le32 0)$(le32 4)" >"$file"
  head -c 16 /dev/zero >>"$file"
  head -c $((4 * n * lines)) /dev/urandom >>"$file"
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

n=16384
make_job "$work/big.prn" $n 16384   # 1 GiB of raster
make_job "$work/small.prn" $n 16    # 1 MiB of raster
cat "$work/big.prn" >/dev/null      # both sides start from a warm page cache

min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
# time_cat COPIES: prints the seconds of the cat alone and of the cat followed by sync OUT.
time_cat() {
  local files=() i t0 t1 t2
  for ((i = 0; i < $1; i++)); do files+=("$work/big.prn"); done
  rm -f "$work/cat.out"; sync
  t0=$(now); cat "${files[@]}" >"$work/cat.out"; t1=$(now); sync "$work/cat.out"; t2=$(now)
  rm -f "$work/cat.out"
  echo "$(elapsed "$t0" "$t1") $(elapsed "$t0" "$t2")"
}

conv=; cat2=; cat2s=; cat4=; cat4s=
for round in 1 2; do
  rm -f "$work/out.prn"; sync
  t0=$(now); "$orbisk" --convert "$work/big.prn" "$work/out.prn" >/dev/null 2>&1; t1=$(now)
  conv=$(min "$conv" "$(elapsed "$t0" "$t1")")
  rm -f "$work/out.prn"
  read -r a b < <(time_cat 2); cat2=$(min "$cat2" "$a"); cat2s=$(min "$cat2s" "$b")
  read -r a b < <(time_cat 4); cat4=$(min "$cat4" "$a"); cat4s=$(min "$cat4s" "$b")
done

"$orbisk" --convert "$work/big.prn" "$work/out.prn" >/dev/null 2>&1
expected=$((48 + 16384 * 16 * n))
actual=$(stat -c %s "$work/out.prn")
[ "$actual" = "$expected" ] || { echo "convert.sh: output has $actual bytes, expected $expected" >&2; exit 1; }
rm -f "$work/out.prn"

mem_big=$(peak_kib "$orbisk" --convert "$work/big.prn" "$work/out.prn"); rm -f "$work/out.prn"
mem_small=$(peak_kib "$orbisk" --convert "$work/small.prn" "$work/out.prn"); rm -f "$work/out.prn"

ratio() { printf '%.2f' "$(echo "$conv / $1" | bc -l)"; }
printf 'source                    %d bytes (n = %d, 16384 lines), output %d bytes\n' "$(stat -c %s "$work/big.prn")" $n $expected
printf 'orbisk --convert          %7.3f s (best of 2; output synced)\n' "$conv"
printf 'cat SOURCE x2             %7.3f s   ratio %s   (half the bytes)\n' "$cat2" "$(ratio "$cat2")"
printf 'cat SOURCE x2 + sync      %7.3f s   ratio %s\n' "$cat2s" "$(ratio "$cat2s")"
printf 'cat SOURCE x4             %7.3f s   ratio %s   (same bytes)\n' "$cat4" "$(ratio "$cat4")"
printf 'cat SOURCE x4 + sync      %7.3f s   ratio %s\n' "$cat4s" "$(ratio "$cat4s")"
printf 'peak memory               1 GiB source %d KiB, 1 MiB source %d KiB, difference %d KiB\n' \
  "$mem_big" "$mem_small" $((mem_big - mem_small))
