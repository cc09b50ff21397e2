#!/usr/bin/env bash
# Upload speed of velmora-upload against a shell loop of curl, both posting
# the same pictures to one local velmora-host, and velmora-upload's peak
# memory on one big picture. Prints the ratio of times and the peak against
# its budget. Not a test: the numbers depend on the machine and its load.
#
#   bench/upload/run.sh [ROUNDS]        (default 3 rounds)
#
# Binaries: $VELMORA_UPLOAD_BIN and $VELMORA_HOST_BIN, or those in
# ${VELMORA_BUILD_DIR:-build}/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
upload_bin=${VELMORA_UPLOAD_BIN:-$build/cli/velmora-upload}
host_bin=${VELMORA_HOST_BIN:-$build/host/velmora-host}
rounds=${1:-3}

small_count=100
small_size=$((1024 * 1024))
big_size=$((100 * 1024 * 1024))
# Peak resident memory allowed for one upload of the big picture.
rss_budget_kib=$(( (big_size * 12 / 10 + 40 * 1024 * 1024) / 1024 ))

die() { echo "run.sh: $*" >&2; exit 1; }
[[ -x $upload_bin ]] || die "no velmora-upload at $upload_bin (build it, or set VELMORA_UPLOAD_BIN)"
[[ -x $host_bin ]] || die "no velmora-host at $host_bin (build it, or set VELMORA_HOST_BIN)"
command -v curl >/dev/null || die "curl is not installed"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive number"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench.XXXXXX")
host_pid=
cleanup() {
  if [[ -n $host_pid ]]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A PNG signature makes the host take the bytes; the rest is random, so no
# picture is like another and nothing compresses.
make_picture() { # PATH SIZE
  { printf '\x89PNG\r\n\x1a\n'; head -c $(($2 - 8)) /dev/urandom; } >"$1"
}
mkdir -p "$work/small"
for i in $(seq -w 1 "$small_count"); do make_picture "$work/small/picture-$i.png" "$small_size"; done
make_picture "$work/big.png" "$big_size"
files=("$work"/small/*.png "$work/big.png")

"$host_bin" --upload 127.0.0.1:0 --pictures localhost:0 --data "$work/data" \
  --max-size $((2 * big_size)) >"$work/host.out" 2>"$work/host.log" &
host_pid=$!
for _ in $(seq 100); do
  [[ $(grep -c '' "$work/host.out" 2>/dev/null) -ge 3 ]] && break
  kill -0 "$host_pid" 2>/dev/null || die "velmora-host did not start: $(cat "$work/host.log")"
  sleep 0.1
done
[[ $(grep -c '' "$work/host.out") -ge 3 ]] || die "velmora-host did not announce its listeners"
upload_host=$(sed -n 's|^upload http://||p' "$work/host.out")
export VELMORA_UPLOAD_HOST=$upload_host
export VELMORA_PICTURE_HOST=$(sed -n 's|^pictures https://||p' "$work/host.out")
export VELMORA_CA_FILE=$(sed -n 's|^ca ||p' "$work/host.out")

now_ns() { date +%s%N; }
# A / B with three decimals; awk, because bash only divides integers.
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

run_velmora() {
  "$upload_bin" "${files[@]}" >"$work/links"
  local good
  good=$(grep -cE "^https://$VELMORA_PICTURE_HOST/large/[0-9a-f]{64}\.png$" "$work/links" || true)
  [[ $good -eq ${#files[@]} ]] || die "velmora-upload gave $good good links of ${#files[@]}"
}

run_curl() {
  local file
  for file in "${files[@]}"; do
    curl -s --fail --data-binary @"$file" "http://$upload_host/wb/x.php?up" >/dev/null ||
      die "curl could not upload $file"
  done
}

velmora_ns=0
curl_ns=0
for round in $(seq "$rounds"); do
  # Alternate who goes first, so neither always meets a warmer cache.
  order=(velmora curl)
  ((round % 2 == 0)) && order=(curl velmora)
  for tool in "${order[@]}"; do
    start=$(now_ns)
    "run_$tool"
    took=$(($(now_ns) - start))
    if [[ $tool == velmora ]]; then velmora_ns=$((velmora_ns + took)); else curl_ns=$((curl_ns + took)); fi
    printf 'round %d  %-8s %8s s\n' "$round" "$tool" "$(ratio_of "$took" 1000000000)"
  done
done

peak_kib=$(/usr/bin/time -f '%M' "$upload_bin" "$work/big.png" 2>&1 >/dev/null | tail -n 1)
[[ $peak_kib =~ ^[0-9]+$ ]] || die "could not measure peak memory (is /usr/bin/time, package time, installed?)"

ratio=$(ratio_of "$velmora_ns" "$curl_ns")
verdict() { if [[ $1 == 1 ]]; then echo "met"; else echo "MISSED"; fi; }
echo
printf 'pictures: %d x %d MiB + 1 x %d MiB, %d rounds\n' "$small_count" $((small_size >> 20)) \
  $((big_size >> 20)) "$rounds"
printf 'velmora-upload: %8s s per round\n' "$(ratio_of "$velmora_ns" $((rounds * 1000000000)))"
printf 'curl loop:      %8s s per round\n' "$(ratio_of "$curl_ns" $((rounds * 1000000000)))"
printf 'time ratio velmora-upload / curl: %s (target <= 1.0: %s)\n' "$ratio" \
  "$(verdict "$((velmora_ns <= curl_ns ? 1 : 0))")"
printf 'peak RSS of velmora-upload for %d MiB: %d MiB (target <= %d MiB: %s)\n' \
  $((big_size >> 20)) $((peak_kib / 1024)) $((rss_budget_kib / 1024)) \
  "$(verdict "$((peak_kib <= rss_budget_kib ? 1 : 0))")"
