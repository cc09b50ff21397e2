#!/usr/bin/env bash
# What the host's work on pixels costs, measured in one run against peers in
# the same run:
#  - uploads of camera photos (JPEG with GPS, camera, XMP, IPTC, a thumbnail;
#    64 KiB and 1 MiB) to a host that removes their metadata against one
#    started with --keep-metadata: the CPU each spends per upload, and the
#    SHA-256 of the photo alone beside them, since hashing is the rest of an
#    upload's work on its bytes;
#  - reduced copies (GET /large/ID?w=N): the rate of first answers, each
#    decoding the photo and writing a copy, against the rate of the same
#    requests answered again from the kept copies.
# Not a test: the figures depend on the machine and its load.
#
#   bench/host/pixels.sh [SCALE]   (default 1; multiplies the request counts)
#
# Binaries: $VELMORA_HOST_BIN and $VELMORA_MAKE_PHOTOS, or the ones in
# ${VELMORA_BUILD_DIR:-build}/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
host_bin=${VELMORA_HOST_BIN:-$build/host/velmora-host}
make_photos=${VELMORA_MAKE_PHOTOS:-$build/bench/host/make_photos}
scale=${1:-1}

die() { echo "pixels.sh: $*" >&2; exit 1; }
[[ -x $host_bin ]] || die "no velmora-host at $host_bin"
[[ -x $make_photos ]] || die "no make_photos at $make_photos (cmake --build BUILD --target make_photos)"
for tool in ab curl exiftool python3; do
  command -v "$tool" >/dev/null || die "$tool is not installed (scripts/install-deps, scripts/install-test-deps)"
done
[[ $scale =~ ^[1-9][0-9]*$ ]] || die "SCALE must be a positive number"

base=${VELMORA_BENCH_DIR:-$( [[ -d /dev/shm && -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/velmora-pixels-bench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

# Photos as a phone leaves them.
"$make_photos" "$work" 65536 1048576 4096
mv "$work/photo-4096.jpg" "$work/thumbnail.jpg"
for size in 65536 1048576; do
  exiftool -q -overwrite_original -GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 \
    -GPSLongitudeRef=E -Make=Velcam -Model="Velcam X1" -XMP-dc:Creator="Ada Example" \
    -IPTC:Keywords=holiday -Comment="taken at home" -IFD0:Orientation#=6 \
    "-ThumbnailImage<=$work/thumbnail.jpg" "$work/photo-$size.jpg"
done

start_host() { # NAME EXTRA-ARGS...
  local name=$1
  shift
  "$host_bin" --upload 127.0.0.1:0 --pictures 127.0.0.1:0 --data "$work/$name" \
    --max-per-address 100000 "$@" >"$work/$name.out" 2>"$work/$name.log" &
  pids+=($!)
  for _ in $(seq 100); do
    [[ $(grep -c '' "$work/$name.out" 2>/dev/null) -ge 3 ]] && return
    sleep 0.1
  done
  die "velmora-host did not start: $(cat "$work/$name.log")"
}
start_host stripping
stripping_pid=${pids[-1]}
stripping_upload=$(sed -n 's|^upload http://||p' "$work/stripping.out")
stripping_pictures=$(sed -n 's|^pictures https://||p' "$work/stripping.out")
start_host keeping --keep-metadata
keeping_pid=${pids[-1]}
keeping_upload=$(sed -n 's|^upload http://||p' "$work/keeping.out")

cpu_ns() { # PID: CPU time of every thread, in ns
  local total=0 task run
  for task in /proc/"$1"/task/*/schedstat; do
    read -r run _ <"$task" 2>/dev/null || continue
    total=$((total + run))
  done
  echo "$total"
}
upload_cpu_us() { # PID UPLOAD-HOST FILE COUNT: CPU per upload, in us
  local before after
  before=$(cpu_ns "$1")
  ab -q -n "$4" -c 4 -p "$3" -T image/jpeg "http://$2/wb/x.php?up" >"$work/ab.out" 2>&1 ||
    die "ab failed: $(tail -3 "$work/ab.out")"
  grep -q '^Non-2xx' "$work/ab.out" && die "uploads refused: $(grep Non-2xx "$work/ab.out")"
  after=$(cpu_ns "$1")
  awk -v d=$((after - before)) -v n="$4" 'BEGIN { printf "%.1f", d / n / 1000 }'
}
sha_us() { python3 - "$1" <<'PY'
import hashlib, sys, time
data = open(sys.argv[1], "rb").read()
rounds = max(50, (64 << 20) // len(data))
best = float("inf")
# CPU time, as the hosts' figures are: on shared cores the wall clock
# counts the neighbours' turns too.
for _ in range(5):
    start = time.process_time()
    for _ in range(rounds):
        hashlib.sha256(data).digest()
    best = min(best, (time.process_time() - start) / rounds)
print(f"{best * 1e6:.1f}")
PY
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "velmora-host pixels: metadata removal and reduced copies; scale $scale, median of 3 rounds"
for size in 65536 1048576; do
  [[ $size == 65536 ]] && label="64KiB" n=$((400 * scale)) || { label="1MiB"; n=$((80 * scale)); }
  photo="$work/photo-$size.jpg"
  s=() k=()
  for round in 1 2 3; do
    if (( round % 2 )); then
      s+=("$(upload_cpu_us "$stripping_pid" "$stripping_upload" "$photo" "$n")")
      k+=("$(upload_cpu_us "$keeping_pid" "$keeping_upload" "$photo" "$n")")
    else
      k+=("$(upload_cpu_us "$keeping_pid" "$keeping_upload" "$photo" "$n")")
      s+=("$(upload_cpu_us "$stripping_pid" "$stripping_upload" "$photo" "$n")")
    fi
  done
  strip=$(median "${s[@]}") keep=$(median "${k[@]}") sha=$(sha_us "$photo")
  printf 'upload %-6s (%7d bytes) removing metadata %8s us CPU | --keep-metadata %8s us CPU | %5.3fx; SHA-256 alone %6s us (%4.1f%% of the removing upload)\n' \
    "$label" "$(stat -c %s "$photo")" "$strip" "$keep" \
    "$(awk -v a="$strip" -v b="$keep" 'BEGIN { print a / b }')" "$sha" \
    "$(awk -v a="$sha" -v b="$strip" 'BEGIN { print 100 * a / b }')"
done

# Reduced copies of the 1 MiB photo: N distinct widths made, then the same
# N asked again.
reply=$(curl -sS --data-binary @"$work/photo-1048576.jpg" "http://$stripping_upload/wb/x.php?up")
id=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["id"])' "$reply")
copies=$((40 * scale))
: >"$work/urls"
for w in $(seq 100 $((100 + copies - 1))); do
  echo "url = \"https://$stripping_pictures/large/$id?w=$w\"" >>"$work/urls"
  echo "output = \"/dev/null\"" >>"$work/urls"
done
rate() { # the URL list fetched by 4 parallel transfers: answers per second
  local start end
  start=$(date +%s.%N)
  curl -sk --no-progress-meter --fail --parallel --parallel-max 4 -K "$work/urls" || die "a reduced copy failed"
  end=$(date +%s.%N)
  awk -v n="$copies" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", n / (e - s) }'
}
first=$(rate)
again=()
for round in 1 2 3; do again+=("$(rate)"); done
cached=$(median "${again[@]}")
printf 'copies w=100..%d of the 1 MiB photo: first answers %8s/s | served again %8s/s | %6.1fx\n' \
  $((100 + copies - 1)) "$first" "$cached" "$(awk -v a="$cached" -v b="$first" 'BEGIN { print a / b }')"
