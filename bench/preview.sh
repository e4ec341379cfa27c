#!/usr/bin/env bash
# Times the preview renderer on a job of more than 2 GB (4 colours, 720 dpi) against, in the same
# run, `cat` of the same file (the read floor, file in the page cache) and vipsthumbnail making a
# 1024-pixel thumbnail of a 1-bit PBM of the same byte size, and prints times, ratios and peak
# memory. The same job is also split into the chunk files of a spool folder, as the receiver
# writes network jobs, and timed there; all threads are also compared with as many readers
# (dd) reading the file's parts side by side. Takes a few minutes, mostly for vipsthumbnail;
# the tests never run it.
#
# Usage: bench/preview.sh [BUILD_DIR]      (default: build; needs its bin/vantrel-preview)
# Environment: BENCH_DIR (scratch folder, default $TMPDIR or /tmp), BENCH_LINES (default 95000),
#              BENCH_KEEP=1 keeps the 6.5 GB of scratch files for another run.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
PREVIEW="$BUILD/bin/vantrel-preview"
MKJOB="$BUILD/bin/vantrel-mkjob"
WORK="${BENCH_DIR:-${TMPDIR:-/tmp}}/vantrel-bench-preview"

# 1.6 m wide at 720 dpi, 4 planes: 22 680 bytes a line; 95 000 lines make 2.15 GB.
XDPI=720
YDPI=720
WIDTH=45354
BPL=$(((WIDTH + 7) / 8))
COLORS=4
LINES=${BENCH_LINES:-95000}
RASTER=$((BPL * COLORS * LINES))

die() { echo "preview.sh: $*" >&2; exit 1; }
[ -x "$PREVIEW" ] || die "$PREVIEW not found: build the target vantrel-preview first"
command -v bc >/dev/null || die "bc not found (Debian package 'bc')"
[ -x /usr/bin/time ] || die "/usr/bin/time not found (Debian package 'time')"
command -v vipsthumbnail >/dev/null || die "vipsthumbnail not found (Debian package 'libvips-tools')"
[ "$RASTER" -ge $((2 * 1024 * 1024 * 1024)) ] || echo "note: the job is below 2 GiB ($RASTER bytes)" >&2

mkdir -p "$WORK"
[ "${BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$WORK"' EXIT
JOB="$WORK/bench.prn"
PBM="$WORK/bench.pbm"
SPOOL="$WORK/20260101120000"
NEED=$((3 * RASTER + 200 * 1024 * 1024))
AVAIL=$(($(df -Pk "$WORK" | awk 'NR == 2 { print $4 }') * 1024))
[ -f "$JOB" ] || [ "$AVAIL" -ge "$NEED" ] || die "$WORK needs $((NEED >> 20)) MB free, has $((AVAIL >> 20)) MB"

# The 48-byte header: mark, dpi, bytes per line, lines, width, -, colours, 16 bytes not used.
le32() { printf "\\x%02x\\x%02x\\x%02x\\x%02x" $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
make_job() {
    if [ -x "$MKJOB" ]; then
        "$MKJOB" --xdpi $XDPI --ydpi $YDPI --width $WIDTH --lines "$LINES" --colors $COLORS \
            --pattern gradient -o "$JOB"
    else
        # Without the tool: the header by hand, then a raster of 0x55 (every other pixel inked).
        {
            printf "$(le32 21845)$(le32 $XDPI)$(le32 $YDPI)$(le32 $BPL)$(le32 "$LINES")$(le32 $WIDTH)"
            printf "$(le32 0)$(le32 $COLORS)$(le32 0)$(le32 0)$(le32 0)$(le32 0)"
            head -c "$RASTER" /dev/zero | tr '\0' '\125'
        } >"$JOB.tmp"
        mv "$JOB.tmp" "$JOB"
    fi
}

if [ ! -f "$JOB" ] || [ "$(stat -c %s "$JOB")" -ne $((RASTER + 48)) ]; then
    echo "making the job: $WIDTH x $LINES pixels, $COLORS colours, $XDPI dpi, $RASTER raster bytes"
    make_job
fi
# One plane as tall as all four: a P4 row is 45 360 pixels = BPL bytes, so its data is the raster.
if [ ! -f "$PBM" ] || [ "$(stat -c %s "$PBM")" -lt "$RASTER" ]; then
    echo "making the equivalent PBM"
    { printf "P4\n%d %d\n" $((BPL * 8)) $((LINES * COLORS)); tail -c +49 "$JOB"; } >"$PBM.tmp"
    mv "$PBM.tmp" "$PBM"
fi

# The spool folder: the first chunk <stamp>.prn holds the header and the raster up to one chunk
# (row size x 1024 x dpi / 180 bytes), then 1.prn, 2.prn, ... one chunk each.
CHUNK=$((BPL * COLORS * 1024 * (YDPI / 180)))
if [ ! -f "$SPOOL/done" ]; then
    echo "making the spool folder: chunks of $CHUNK bytes"
    rm -rf "$SPOOL"
    mkdir -p "$SPOOL"
    split -b "$CHUNK" -d -a 5 "$JOB" "$SPOOL/part."
    for part in "$SPOOL"/part.*; do
        n=$((10#${part##*.}))
        if [ "$n" = 0 ]; then mv "$part" "$SPOOL/20260101120000.prn"; else mv "$part" "$SPOOL/$n.prn"; fi
    done
    touch "$SPOOL/done"
fi
FIRST="$SPOOL/20260101120000.prn"

# Runs a command under /usr/bin/time; sets T (seconds), CPU (user + system seconds), RSS (KB).
measure() {
    local out="$WORK/time.txt"
    /usr/bin/time -f "%e %U %S %M" -o "$out" "$@" >/dev/null 2>"$WORK/stderr.txt" ||
        die "failed: $* ($(tail -n 3 "$WORK/stderr.txt"))"
    read -r T user sys RSS <"$out"
    CPU=$(echo "$user + $sys" | bc -l)
}
best_of() { # best_of N command...: the fastest of N runs
    local n=$1 i bt=1000000000 bcpu=0 br=0
    shift
    for ((i = 0; i < n; i++)); do
        measure "$@"
        if (($(echo "$T < $bt" | bc -l))); then bt=$T bcpu=$CPU br=$RSS; fi
    done
    T=$bt CPU=$bcpu RSS=$br
}
mbps() { echo "scale=0; $RASTER / 1000000 / $1" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
clamp_time() { if (($(echo "$1 < 0.01" | bc -l))); then echo 0.01; else echo "$1"; fi; }
verdict() { if (($(echo "$1" | bc -l))); then echo "met"; else echo "MISSED"; fi; }

CORES=$(nproc)
cat "$JOB" >/dev/null # into the page cache
cat "$PBM" >/dev/null
cat "$SPOOL"/*.prn >/dev/null

best_of 3 cat "$JOB"
T_CAT=$(clamp_time "$T")

best_of 3 "$PREVIEW" "$JOB" "$WORK/all.bmp"
T_ALL=$(clamp_time "$T") CPU_ALL=$CPU RSS_ALL=$RSS
THREADS_ALL=$((CORES < 64 ? CORES : 64))

best_of 2 "$PREVIEW" "$JOB" "$WORK/one.bmp" --threads 1
T_ONE=$(clamp_time "$T") RSS_ONE=$RSS

best_of 3 "$PREVIEW" "$FIRST" "$WORK/spool.bmp"
T_SPOOL=$(clamp_time "$T") RSS_SPOOL=$RSS

# As many readers as the preview has threads, each reading its share of the file.
parallel_read() {
    local n=$1 i share=$(((RASTER + 48 + $1 - 1) / $1))
    for ((i = 0; i < n; i++)); do
        dd if="$JOB" of=/dev/null bs=4M iflag=skip_bytes,count_bytes skip=$((i * share)) count=$share 2>/dev/null &
    done
    wait
}
best_of 3 bash -c "$(declare -f parallel_read); RASTER=$RASTER JOB='$JOB' parallel_read $THREADS_ALL"
T_PAR=$(clamp_time "$T")

SAME=no
cmp -s "$WORK/all.bmp" "$WORK/one.bmp" && SAME=yes
SAME_SPOOL=no
cmp -s "$WORK/all.bmp" "$WORK/spool.bmp" && SAME_SPOOL=yes

echo "running vipsthumbnail (about $((RASTER / 25000000)) s at 25 MB/s)"
measure vipsthumbnail "$PBM" --size 1024 -o "$WORK/vips.png"
T_VIPS=$(clamp_time "$T") RSS_VIPS=$RSS
[ -s "$WORK/vips.png" ] || die "vipsthumbnail wrote no thumbnail"

MEM_LIMIT_ALL=$(((64 + 16 * THREADS_ALL) * 1024))
MEM_LIMIT_ONE=$(((64 + 16) * 1024))
PER_CORE=$(echo "scale=0; $RASTER / 1000000 / $T_ALL / $THREADS_ALL" | bc -l)

echo
echo "job: $RASTER raster bytes ($((RASTER >> 20)) MiB), $COLORS colours, $XDPI dpi; $CORES cores"
printf "%-40s %8s s %7s MB/s %8s KB peak\n" "cat (page cache)" "$T_CAT" "$(mbps "$T_CAT")" "-"
printf "%-40s %8s s %7s MB/s %8s KB peak\n" "vantrel-preview ($THREADS_ALL threads)" "$T_ALL" "$(mbps "$T_ALL")" "$RSS_ALL"
printf "%-40s %8s s %7s MB/s %8s KB peak\n" "vantrel-preview (1 thread)" "$T_ONE" "$(mbps "$T_ONE")" "$RSS_ONE"
printf "%-40s %8s s %7s MB/s %8s KB peak\n" "vantrel-preview (spool folder)" "$T_SPOOL" "$(mbps "$T_SPOOL")" "$RSS_SPOOL"
printf "%-40s %8s s %7s MB/s %8s KB peak\n" "$THREADS_ALL readers (dd, page cache)" "$T_PAR" "$(mbps "$T_PAR")" "-"
printf "%-40s %8s s %7s MB/s %8s KB peak\n" "vipsthumbnail (PBM, same bytes)" "$T_VIPS" "$(mbps "$T_VIPS")" "$RSS_VIPS"
echo
echo "throughput vs vipsthumbnail:   $(ratio "$T_VIPS" "$T_ALL") x   (target >= 20): $(verdict "$T_VIPS >= 20 * $T_ALL")"
echo "per thread, all threads:       $PER_CORE MB/s   (target >= 500 per core used; see CPU time)"
echo "one thread:                    $(mbps "$T_ONE") MB/s   (target >= 500): $(verdict "$RASTER / 1000000 / $T_ONE >= 500")"
echo "CPU time, all threads:         $CPU_ALL s ($(echo "scale=0; $RASTER / 1000000 / $CPU_ALL" | bc -l) MB per CPU second)"
if [ "$CORES" -ge 8 ]; then
    echo "time vs cat:                   $(ratio "$T_ALL" "$T_CAT") x   (target <= 2): $(verdict "$T_ALL <= 2 * $T_CAT")"
else
    echo "time vs cat:                   $(ratio "$T_ALL" "$T_CAT") x   (target applies from 8 cores)"
fi
echo "spool folder vs cat:           $(ratio "$T_SPOOL" "$T_CAT") x   (target <= 1): $(verdict "$T_SPOOL <= $T_CAT")"
echo "all threads vs $THREADS_ALL readers:    $(ratio "$T_ALL" "$T_PAR") x"
echo "spool folder vs $THREADS_ALL readers:   $(ratio "$T_SPOOL" "$T_PAR") x"
echo "peak memory, $THREADS_ALL threads:        $RSS_ALL KB   (limit $MEM_LIMIT_ALL KB): $(verdict "$RSS_ALL <= $MEM_LIMIT_ALL")"
echo "peak memory, 1 thread:         $RSS_ONE KB   (limit $MEM_LIMIT_ONE KB): $(verdict "$RSS_ONE <= $MEM_LIMIT_ONE")"
echo "same picture, 1 and $THREADS_ALL threads: $SAME"
echo "same picture, spool folder:    $SAME_SPOOL"
