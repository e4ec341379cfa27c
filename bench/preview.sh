#!/usr/bin/env bash
# Times the preview renderer on a job of more than 2 GB (4 colours, 720 dpi) against, in the same
# run, `cat` of the same file (the read floor, file in the page cache) and vipsthumbnail making a
# 1024-pixel thumbnail of a 1-bit PBM of the same byte size, and prints times, ratios and peak
# memory. The same job is also split into the chunk files of a spool folder, as the receiver
# writes network jobs, and timed there; all threads are also compared with as many readers
# (dd) reading the file's parts side by side. Times come from the nanosecond clock; the rounds
# (at least 5) alternate which side runs first, and each ratio is the median of the rounds' own
# ratios. Prints the load average at start and end. Takes a few minutes, mostly for
# vipsthumbnail; the tests never run it.
#
# Usage: bench/preview.sh [BUILD_DIR]      (default: build; needs its bin/vantrel-preview)
# Environment: BENCH_DIR (scratch folder, default $TMPDIR or /tmp), BENCH_LINES (default 95000),
#              BENCH_KEEP=1 keeps the 6.5 GB of scratch files for another run, BENCH_ROUNDS
#              (default and least 5), BENCH_PIN=1 runs the preview and its peers under
#              `taskset -c 0,1` (two cores).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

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
ROUNDS=${BENCH_ROUNDS:-5}
RASTER=$((BPL * COLORS * LINES))

die() { echo "preview.sh: $*" >&2; exit 1; }
[ "$ROUNDS" -ge 5 ] || { echo "preview.sh: BENCH_ROUNDS must be at least 5 (a median)" >&2; exit 2; }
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

# Runs a command once; sets T (seconds, from the nanosecond clock), CPU (user + system seconds)
# and RSS (peak KB, both from /usr/bin/time).
measure() {
    local out="$WORK/time.txt" t0 t1
    t0=$(now)
    "${pin[@]}" /usr/bin/time -f "%U %S %M" -o "$out" "$@" >/dev/null 2>"$WORK/stderr.txt" ||
        die "failed: $* ($(tail -n 3 "$WORK/stderr.txt"))"
    t1=$(now)
    read -r user sys RSS <"$out"
    T=$(elapsed "$t0" "$t1")
    CPU=$(echo "$user + $sys" | bc -l)
}
mbps() { echo "scale=0; $RASTER / 1000000 / $1" | bc -l; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
verdict() { if (($(echo "$1" | bc -l))); then echo "met"; else echo "MISSED"; fi; }

# Under BENCH_PIN=1 the preview sees two cores, as nproc does.
CORES=$("${pin[@]}" nproc)
THREADS_ALL=$((CORES < 64 ? CORES : 64))
cat "$JOB" >/dev/null # into the page cache
cat "$PBM" >/dev/null
cat "$SPOOL"/*.prn >/dev/null

# As many readers as the preview has threads, each reading its share of the file.
parallel_read() {
    local n=$1 i share=$(((RASTER + 48 + $1 - 1) / $1))
    for ((i = 0; i < n; i++)); do
        dd if="$JOB" of=/dev/null bs=4M iflag=skip_bytes,count_bytes skip=$((i * share)) count=$share 2>/dev/null &
    done
    wait
}
PAR_CMD="$(declare -f parallel_read); RASTER=$RASTER JOB='$JOB' parallel_read $THREADS_ALL"

# One round: each of the six, in the order given; the figures go to the lists of their name.
l_cat=() l_catspool=() l_all=() l_one=() l_spool=() l_par=() c_all=() r_all=() r_one=() r_spool=()
run_named() {
    case $1 in
        cat) measure cat "$JOB"; l_cat+=("$T") ;;
        # The spool folder's own files: the same bytes in other pages of the page cache, which
        # the kernel may hold in folios of another size, and so copies at another speed.
        catspool) measure cat "$SPOOL"/*.prn; l_catspool+=("$T") ;;
        all) measure "$PREVIEW" "$JOB" "$WORK/all.bmp"; l_all+=("$T") c_all+=("$CPU") r_all+=("$RSS") ;;
        one) measure "$PREVIEW" "$JOB" "$WORK/one.bmp" --threads 1; l_one+=("$T") r_one+=("$RSS") ;;
        spool) measure "$PREVIEW" "$FIRST" "$WORK/spool.bmp"; l_spool+=("$T") r_spool+=("$RSS") ;;
        par) measure bash -c "$PAR_CMD"; l_par+=("$T") ;;
    esac
}
say_load start
for ((round = 1; round <= ROUNDS; round++)); do
    # Ours and the peers alternate: odd rounds start with cat, even rounds end with it.
    if ((round % 2)); then order="cat all par catspool spool one"; else order="one spool catspool par all cat"; fi
    for what in $order; do run_named "$what"; done
    printf 'round %d: cat %.4f s, preview %.4f s, spool folder %.4f s, 1 thread %.4f s, %d readers %.4f s\n' \
        "$round" "${l_cat[-1]}" "${l_all[-1]}" "${l_spool[-1]}" "${l_one[-1]}" "$THREADS_ALL" "${l_par[-1]}"
done
T_CAT=$(median "${l_cat[@]}") T_ALL=$(median "${l_all[@]}") T_ONE=$(median "${l_one[@]}")
T_SPOOL=$(median "${l_spool[@]}") T_PAR=$(median "${l_par[@]}") T_CATSPOOL=$(median "${l_catspool[@]}")
CPU_ALL=$(median "${c_all[@]}")
RSS_ALL=$(printf '%s\n' "${r_all[@]}" | sort -n | tail -n 1)
RSS_ONE=$(printf '%s\n' "${r_one[@]}" | sort -n | tail -n 1)
RSS_SPOOL=$(printf '%s\n' "${r_spool[@]}" | sort -n | tail -n 1)
R_ALL_CAT=$(printf "%.2f" "$(ratio_median "${l_all[*]}" "${l_cat[*]}")")
R_SPOOL_CAT=$(printf "%.2f" "$(ratio_median "${l_spool[*]}" "${l_cat[*]}")")
R_SPOOL_CATSPOOL=$(printf "%.2f" "$(ratio_median "${l_spool[*]}" "${l_catspool[*]}")")
R_ALL_PAR=$(printf "%.2f" "$(ratio_median "${l_all[*]}" "${l_par[*]}")")
R_SPOOL_PAR=$(printf "%.2f" "$(ratio_median "${l_spool[*]}" "${l_par[*]}")")

SAME=no
cmp -s "$WORK/all.bmp" "$WORK/one.bmp" && SAME=yes
SAME_SPOOL=no
cmp -s "$WORK/all.bmp" "$WORK/spool.bmp" && SAME_SPOOL=yes

echo "running vipsthumbnail (about $((RASTER / 25000000)) s at 25 MB/s)"
measure vipsthumbnail "$PBM" --size 1024 -o "$WORK/vips.png"
T_VIPS=$T RSS_VIPS=$RSS
[ -s "$WORK/vips.png" ] || die "vipsthumbnail wrote no thumbnail"

MEM_LIMIT_ALL=$(((64 + 16 * THREADS_ALL) * 1024))
MEM_LIMIT_ONE=$(((64 + 16) * 1024))
PER_CORE=$(echo "scale=0; $RASTER / 1000000 / $T_ALL / $THREADS_ALL" | bc -l)

echo
echo "job: $RASTER raster bytes ($((RASTER >> 20)) MiB), $COLORS colours, $XDPI dpi; $CORES cores ($(pin_text))"
echo "times: medians of $ROUNDS rounds; ratios: medians of the rounds' own ratios (vipsthumbnail: one run)"
printf "%-40s %8.4f s %7s MB/s %8s KB peak\n" "cat (page cache)" "$T_CAT" "$(mbps "$T_CAT")" "-"
printf "%-40s %8.4f s %7s MB/s %8s KB peak\n" "cat (the spool folder's chunks)" "$T_CATSPOOL" "$(mbps "$T_CATSPOOL")" "-"
printf "%-40s %8.4f s %7s MB/s %8s KB peak\n" "vantrel-preview ($THREADS_ALL threads)" "$T_ALL" "$(mbps "$T_ALL")" "$RSS_ALL"
printf "%-40s %8.4f s %7s MB/s %8s KB peak\n" "vantrel-preview (1 thread)" "$T_ONE" "$(mbps "$T_ONE")" "$RSS_ONE"
printf "%-40s %8.4f s %7s MB/s %8s KB peak\n" "vantrel-preview (spool folder)" "$T_SPOOL" "$(mbps "$T_SPOOL")" "$RSS_SPOOL"
printf "%-40s %8.4f s %7s MB/s %8s KB peak\n" "$THREADS_ALL readers (dd, page cache)" "$T_PAR" "$(mbps "$T_PAR")" "-"
printf "%-40s %8.4f s %7s MB/s %8s KB peak\n" "vipsthumbnail (PBM, same bytes)" "$T_VIPS" "$(mbps "$T_VIPS")" "$RSS_VIPS"
echo
echo "throughput vs vipsthumbnail:   $(ratio "$T_VIPS" "$T_ALL") x   (target >= 20): $(verdict "$T_VIPS >= 20 * $T_ALL")"
echo "per thread, all threads:       $PER_CORE MB/s   (target >= 500 per core used; see CPU time)"
echo "one thread:                    $(mbps "$T_ONE") MB/s   (target >= 500): $(verdict "$RASTER / 1000000 / $T_ONE >= 500")"
echo "CPU time, all threads:         $CPU_ALL s ($(echo "scale=0; $RASTER / 1000000 / $CPU_ALL" | bc -l) MB per CPU second)"
if [ "$CORES" -ge 8 ]; then
    echo "time vs cat:                   $R_ALL_CAT x   (target <= 2): $(verdict "$R_ALL_CAT <= 2")"
else
    echo "time vs cat:                   $R_ALL_CAT x   (target applies from 8 cores)"
fi
echo "spool folder vs cat:           $R_SPOOL_CAT x   (target <= 1): $(verdict "$R_SPOOL_CAT <= 1")"
echo "spool folder vs cat of it:     $R_SPOOL_CATSPOOL x   (the same files; target <= 1): $(verdict "$R_SPOOL_CATSPOOL <= 1")"
echo "all threads vs $THREADS_ALL readers:    $R_ALL_PAR x"
echo "spool folder vs $THREADS_ALL readers:   $R_SPOOL_PAR x"
echo "peak memory, $THREADS_ALL threads:        $RSS_ALL KB   (limit $MEM_LIMIT_ALL KB): $(verdict "$RSS_ALL <= $MEM_LIMIT_ALL")"
echo "peak memory, 1 thread:         $RSS_ONE KB   (limit $MEM_LIMIT_ONE KB): $(verdict "$RSS_ONE <= $MEM_LIMIT_ONE")"
echo "same picture, 1 and $THREADS_ALL threads: $SAME"
echo "same picture, spool folder:    $SAME_SPOOL"
say_load end
