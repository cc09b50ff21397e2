#!/usr/bin/env bash
# What velmora-upload costs against curl posting the same pictures to a
# local velmora-host: wall time, CPU time (user + system) and peak resident
# size. Small pictures race the strongest peer, one curl process posting
# them all with --next (one process start, like ours), and as a second line
# a shell loop that starts curl per file; big pictures race a streaming
# `curl -X POST -T`. Every tool sends the same header lines and bytes, one
# connection per picture (the host closes each), and every link it gets
# back is checked against the SHA-256 of its picture.
#
# Each figure is the best of ROUNDS runs per tool, the tools taking turns to
# go first. The ratios come last, one line per figure. Not a test: the
# numbers depend on the machine and its load; the ratios are what count.
#
#   bench/upload/run.sh [ROUNDS]        (default 3)
#
# Binaries: $VELMORA_UPLOAD_BIN, $VELMORA_HOST_BIN, and make_pictures and
# run_measured in $VELMORA_BENCH_TOOLS, or those in ${VELMORA_BUILD_DIR:-build}/.
# Pictures go to $VELMORA_BENCH_DIR, else /dev/shm (a tmpfs), else the build
# folder, and are removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
upload_bin=${VELMORA_UPLOAD_BIN:-$build/cli/velmora-upload}
host_bin=${VELMORA_HOST_BIN:-$build/host/velmora-host}
tools=${VELMORA_BENCH_TOOLS:-$build/bench/upload}
rounds=${1:-3}

kib=1024
mib=$((1024 * 1024))
# COUNT SIZE: the small ones first. Each figure's pictures come from its own
# fixed seed (its place in this list).
figures=("10 $((64 * kib))" "100 $((64 * kib))" "1000 $((64 * kib))"
         "1 $mib" "1 $((100 * mib))" "1 $((500 * mib))")
# A single picture at least this big races the streaming curl.
big_from=$mib
# The agent velmora-upload sends when the caller names none; the peers send
# it too, so that every request has the same header lines.
agent='Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Xorb; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)'

die() { echo "run.sh: $*" >&2; exit 1; }
[[ -x $upload_bin ]] || die "no velmora-upload at $upload_bin (build it, or set VELMORA_UPLOAD_BIN)"
[[ -x $host_bin ]] || die "no velmora-host at $host_bin (build it, or set VELMORA_HOST_BIN)"
for tool in make_pictures run_measured; do
  [[ -x $tools/$tool ]] || die "no $tool in $tools (cmake --build BUILD --target $tool)"
done
command -v curl >/dev/null || die "curl is not installed"
command -v sha256sum >/dev/null || die "sha256sum is not installed"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive number"

if [[ -n ${VELMORA_BENCH_DIR:-} ]]; then
  parent=$VELMORA_BENCH_DIR
elif [[ -d /dev/shm && -w /dev/shm ]]; then
  parent=/dev/shm
else
  parent=$build
fi
work=$(mktemp -d "$parent/velmora-bench.XXXXXX")
data_home=$(mktemp -d "${VELMORA_BENCH_DATA_DIR:-$build}/velmora-bench-history.XXXXXX")
host_pid=
stop_host() {
  if [[ -n $host_pid ]]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
    host_pid=
  fi
}
cleanup() {
  stop_host
  rm -rf "$work" "$data_home"
}
trap cleanup EXIT

host_options=()
# A host that limits uploads per address must let all of ours through.
if "$host_bin" --help 2>/dev/null | grep -q -- '--max-per-address'; then
  host_options+=(--max-per-address 100000000)
fi

# A fresh host per figure, its data folder with it, so that no figure finds
# the pictures of another already stored.
start_host() { # MAX_SIZE
  rm -rf "$work/host"
  mkdir -p "$work/host"
  "$host_bin" --upload 127.0.0.1:0 --pictures localhost:0 --data "$work/host/data" \
    --max-size "$1" "${host_options[@]}" >"$work/host/out" 2>"$work/host/log" &
  host_pid=$!
  for _ in $(seq 100); do
    [[ $(grep -c '' "$work/host/out" 2>/dev/null) -ge 3 ]] && break
    kill -0 "$host_pid" 2>/dev/null || die "velmora-host did not start: $(cat "$work/host/log")"
    sleep 0.1
  done
  [[ $(grep -c '' "$work/host/out") -ge 3 ]] || die "velmora-host did not announce its listeners"
  upload_host=$(sed -n 's|^upload http://||p' "$work/host/out")
  export VELMORA_UPLOAD_HOST=$upload_host
  export VELMORA_PICTURE_HOST=$(sed -n 's|^pictures https://||p' "$work/host/out")
  export VELMORA_CA_FILE=$(sed -n 's|^ca ||p' "$work/host/out")
  # velmora-upload records every upload in its history: that cost is part
  # of what is measured, but the records go to a history of the run's own,
  # on the disk's file system as a user's is (a tmpfs would hide its syncs).
  export XDG_DATA_HOME=$data_home
  upload_url="http://$upload_host/wb/x.php?up&_r=0.550335450346102"
  curl_headers=(-A "$agent" -H "Content-Type: image/png" -H "Referer: http://$upload_host/wb/"
                -H "Accept: */*" -H "Accept-Language: zh-cn" -H "Expect:")
}

# The identifiers the host must give back, in the order of the files.
expected_ids() { sha256sum "${files[@]}" | awk '{ print $1 ".png" }'; }

# Runs one tool over the figure's files; leaves its costs in $cost.
run_velmora() {
  "$tools/run_measured" "$work/cost" "$upload_bin" "${files[@]}" >"$work/reply" ||
    die "velmora-upload failed: $(cat "$work/reply")"
  sed -n "s|^https://$VELMORA_PICTURE_HOST/large/||p" "$work/reply" >"$work/ids"
}
run_next() {
  local file args=(--fail-early)
  for file in "${files[@]}"; do
    ((${#args[@]} > 1)) && args+=(--next)
    args+=(-s --fail -w '\n' "${curl_headers[@]}" --data-binary "@$file" "$upload_url")
  done
  "$tools/run_measured" "$work/cost" curl "${args[@]}" >"$work/reply" ||
    die "curl --next failed"
  sed -n 's|^{"id":"\([^"]*\)".*|\1|p' "$work/reply" >"$work/ids"
}
run_loop() {
  "$tools/run_measured" "$work/cost" bash -c \
    'url=$1; shift; n=$1; shift; headers=("${@:1:n}"); shift "$n"
     for file; do curl -s --fail -w "\n" "${headers[@]}" --data-binary "@$file" "$url" || exit 1; done' \
    _ "$upload_url" "${#curl_headers[@]}" "${curl_headers[@]}" "${files[@]}" >"$work/reply" ||
    die "curl loop failed"
  sed -n 's|^{"id":"\([^"]*\)".*|\1|p' "$work/reply" >"$work/ids"
}
run_stream() {
  "$tools/run_measured" "$work/cost" curl -s --fail -w '\n' "${curl_headers[@]}" -X POST \
    -T "${files[0]}" "$upload_url" >"$work/reply" || die "streaming curl failed"
  sed -n 's|^{"id":"\([^"]*\)".*|\1|p' "$work/reply" >"$work/ids"
}

declare -A label=([velmora]="velmora-upload" [next]="curl --next" [loop]="curl loop"
                  [stream]="curl -T")
declare -A wall cpu peak
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
size_name() { # BYTES
  if (($1 >= mib)); then echo "$(($1 / mib)) MiB"; else echo "$(($1 / kib)) KiB"; fi
}

seed=0
for figure in "${figures[@]}"; do
  read -r count size <<<"$figure"
  seed=$((seed + 1))
  name="$count x $(size_name "$size")"
  rm -rf "$work/pictures"
  mkdir -p "$work/pictures"
  "$tools/make_pictures" "$work/pictures" "$count" "$size" "$seed"
  files=("$work"/pictures/*.png)
  expected_ids >"$work/expected"
  start_host $((2 * size))

  if ((count == 1 && size >= big_from)); then tools_of_figure=(velmora stream)
  else tools_of_figure=(velmora next loop); fi
  for round in $(seq "$rounds"); do
    # Each round another tool goes first, so none always meets a warmer cache.
    n=${#tools_of_figure[@]}
    for ((i = 0; i < n; i++)); do
      tool=${tools_of_figure[$(((i + round - 1) % n))]}
      "run_$tool"
      cmp -s "$work/ids" "$work/expected" ||
        die "${label[$tool]} did not get the right link for every picture of $name"
      read -r w c p _ <"$work/cost"
      key="$name|$tool"
      if [[ -z ${wall[$key]:-} ]] || awk -v a="$w" -v b="${wall[$key]}" 'BEGIN { exit !(a < b) }'; then
        wall[$key]=$w
      fi
      if [[ -z ${cpu[$key]:-} ]] || awk -v a="$c" -v b="${cpu[$key]}" 'BEGIN { exit !(a < b) }'; then
        cpu[$key]=$c
      fi
      if [[ -z ${peak[$key]:-} ]] || ((p < ${peak[$key]})); then peak[$key]=$p; fi
    done
  done
  stop_host
  printf '%-14s' "$name"
  for tool in "${tools_of_figure[@]}"; do
    key="$name|$tool"
    printf '  %s %.3f s wall, %.3f s CPU, %.1f MiB;' "${label[$tool]}" "${wall[$key]}" \
      "${cpu[$key]}" "$(ratio_of "${peak[$key]}" 1024)"
  done
  echo
done
rm -rf "$work/pictures"

verdict() { if [[ $1 == 1 ]]; then echo "met"; else echo "MISSED"; fi; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }' && echo 1 || echo 0; }
echo
echo "ratios velmora-upload / peer, best of $rounds rounds (wall, CPU, peak RSS):"
for figure in "${figures[@]}"; do
  read -r count size <<<"$figure"
  name="$count x $(size_name "$size")"
  if ((count == 1 && size >= big_from)); then peers=(stream); else peers=(next loop); fi
  for peer in "${peers[@]}"; do
    ours="$name|velmora"
    theirs="$name|$peer"
    w=$(ratio_of "${wall[$ours]}" "${wall[$theirs]}")
    c=$(ratio_of "${cpu[$ours]}" "${cpu[$theirs]}")
    p=$(ratio_of "${peak[$ours]}" "${peak[$theirs]}")
    target=
    if [[ $peer == next && $count -ge 1000 ]]; then
      target="  target wall, CPU, RSS <= 1.0: $(verdict "$(($(at_most "$w" 1) & $(at_most "$c" 1) & $(at_most "$p" 1)))")"
    elif [[ $peer == stream && $size -ge $((100 * mib)) ]]; then
      budget_kib=$(((size + 16 * mib) / kib))
      target="  target CPU <= 1.3 and RSS <= file + 16 MiB (velmora-upload peaked at $((${peak[$ours]} / kib)) MiB): $(verdict "$(($(at_most "$c" 1.3) & $(at_most "${peak[$ours]}" "$budget_kib")))")"
    fi
    printf '%-14s / %-12s wall %s  CPU %s  RSS %s%s\n' "$name" "${label[$peer]}" "$w" "$c" "$p" "$target"
  done
done
