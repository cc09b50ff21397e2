#!/usr/bin/env bash
# What the upload history costs velmora-upload: 1000 pictures of 48 KiB
# posted to a local velmora-host with the history on and with
# VELMORA_NO_HISTORY=1, and by one curl process (--next) as the peer of the
# same run. The history lives where a user's does, on the disk's own file
# system (under the build folder, never a tmpfs), so that its syncs cost
# what they cost there; it is kept from round to round, growing as a
# user's does.
#
# Each round runs the three in turn, another one going first each time.
# Printed per round and as median and range over the rounds:
#   history cost = (with history - without) / without, for wall and CPU:
#                  the history's share of an upload's own cost (target <= 0.1)
#   with / curl, without / curl: both against the peer of the same round.
#
#   bench/upload/history.sh [ROUNDS]        (default 3)
#
# Binaries as bench/upload/run.sh finds them. Pictures go to
# $VELMORA_BENCH_DIR, else /dev/shm, else the build folder; the history to
# $VELMORA_BENCH_DATA_DIR, else the build folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
upload_bin=${VELMORA_UPLOAD_BIN:-$build/cli/velmora-upload}
host_bin=${VELMORA_HOST_BIN:-$build/host/velmora-host}
tools=${VELMORA_BENCH_TOOLS:-$build/bench/upload}
rounds=${1:-3}
count=1000
size=$((48 * 1024))
agent='Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Xorb; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)'

die() { echo "history.sh: $*" >&2; exit 1; }
[[ -x $upload_bin ]] || die "no velmora-upload at $upload_bin (build it, or set VELMORA_UPLOAD_BIN)"
[[ -x $host_bin ]] || die "no velmora-host at $host_bin (build it, or set VELMORA_HOST_BIN)"
for tool in make_pictures run_measured; do
  [[ -x $tools/$tool ]] || die "no $tool in $tools (cmake --build BUILD --target $tool)"
done
command -v curl >/dev/null || die "curl is not installed"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive number"

if [[ -n ${VELMORA_BENCH_DIR:-} ]]; then
  parent=$VELMORA_BENCH_DIR
elif [[ -d /dev/shm && -w /dev/shm ]]; then
  parent=/dev/shm
else
  parent=$build
fi
work=$(mktemp -d "$parent/velmora-bench.XXXXXX")
data=$(mktemp -d "${VELMORA_BENCH_DATA_DIR:-$build}/velmora-bench-history.XXXXXX")
[[ $(stat -f -c %T "$data") != tmpfs ]] ||
  die "$data is on a tmpfs: the history must be measured on a disk (set VELMORA_BENCH_DATA_DIR)"
host_pid=
cleanup() {
  if [[ -n $host_pid ]]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  rm -rf "$work" "$data"
}
trap cleanup EXIT

host_options=()
if "$host_bin" --help 2>/dev/null | grep -q -- '--max-per-address'; then
  host_options+=(--max-per-address 100000000)
fi
mkdir -p "$work/host" "$work/pictures"
"$host_bin" --upload 127.0.0.1:0 --pictures localhost:0 --data "$work/host/data" \
  --max-size $((2 * size)) "${host_options[@]}" >"$work/host/out" 2>"$work/host/log" &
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
export XDG_DATA_HOME=$data
upload_url="http://$upload_host/wb/x.php?up&_r=0.550335450346102"
curl_headers=(-A "$agent" -H "Content-Type: image/png" -H "Referer: http://$upload_host/wb/"
              -H "Accept: */*" -H "Accept-Language: zh-cn" -H "Expect:")

"$tools/make_pictures" "$work/pictures" "$count" "$size" 7
files=("$work"/pictures/*.png)

# Each leaves "WALL CPU" in $work/cost and checks it got every link.
run_with() { # VELMORA_NO_HISTORY value
  "$tools/run_measured" "$work/cost" env VELMORA_NO_HISTORY="$1" "$upload_bin" "${files[@]}" \
    >"$work/reply" 2>"$work/err" || die "velmora-upload failed: $(head -3 "$work/err")"
  [[ ! -s $work/err ]] || die "velmora-upload said: $(head -3 "$work/err")"
  (($(grep -c '' "$work/reply") == count)) || die "velmora-upload gave too few links"
}
run_history() { run_with 0; }
run_bare() { run_with 1; }
run_curl() {
  local file args=(--fail-early)
  for file in "${files[@]}"; do
    ((${#args[@]} > 1)) && args+=(--next)
    args+=(-s --fail -w '\n' "${curl_headers[@]}" --data-binary "@$file" "$upload_url")
  done
  "$tools/run_measured" "$work/cost" curl "${args[@]}" >"$work/reply" || die "curl --next failed"
  (($(grep -c '^{"id"' "$work/reply") == count)) || die "curl gave too few links"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (a - b) / b }'; }
declare -a cost_wall cost_cpu hist_wall hist_cpu bare_wall bare_cpu
order=(history bare curl)
# A first, unmeasured run of each warms the caches and makes the history.
for tool in "${order[@]}"; do "run_$tool"; done

echo "$count x 48 KiB, history in $data ($(stat -f -c %T "$data"))"
for round in $(seq "$rounds"); do
  declare -A wall=() cpu=()
  for ((i = 0; i < 3; i++)); do
    tool=${order[$(((i + round - 1) % 3))]}
    "run_$tool"
    read -r w c _ <"$work/cost"
    wall[$tool]=$w
    cpu[$tool]=$c
  done
  cost_wall+=("$(share "${wall[history]}" "${wall[bare]}")")
  cost_cpu+=("$(share "${cpu[history]}" "${cpu[bare]}")")
  hist_wall+=("$(ratio "${wall[history]}" "${wall[curl]}")")
  hist_cpu+=("$(ratio "${cpu[history]}" "${cpu[curl]}")")
  bare_wall+=("$(ratio "${wall[bare]}" "${wall[curl]}")")
  bare_cpu+=("$(ratio "${cpu[bare]}" "${cpu[curl]}")")
  printf 'round %d: with history %.3f s wall %.3f s CPU; without %.3f s, %.3f s; curl --next %.3f s, %.3f s\n' \
    "$round" "${wall[history]}" "${cpu[history]}" "${wall[bare]}" "${cpu[bare]}" \
    "${wall[curl]}" "${cpu[curl]}"
  printf '         history cost wall %s CPU %s; with/curl wall %s CPU %s; without/curl wall %s CPU %s\n' \
    "${cost_wall[-1]}" "${cost_cpu[-1]}" "${hist_wall[-1]}" "${hist_cpu[-1]}" \
    "${bare_wall[-1]}" "${bare_cpu[-1]}"
done

summary() { # NAME VALUES...
  local name=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v name="$name" '
    { v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%-26s median %.3f  range %.3f .. %.3f\n", name, m, v[1], v[NR] }'
}
echo
echo "over $rounds rounds:"
summary "history cost, wall" "${cost_wall[@]}"
summary "history cost, CPU" "${cost_cpu[@]}"
summary "with history / curl, wall" "${hist_wall[@]}"
summary "with history / curl, CPU" "${hist_cpu[@]}"
summary "without / curl, wall" "${bare_wall[@]}"
summary "without / curl, CPU" "${bare_cpu[@]}"
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
  END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wall_cost=$(median "${cost_wall[@]}")
cpu_cost=$(median "${cost_cpu[@]}")
if awk -v a="$wall_cost" -v b="$cpu_cost" 'BEGIN { exit !(a <= 0.1 && b <= 0.1) }'; then
  echo "target history cost <= 0.1 (median, wall and CPU): met"
else
  echo "target history cost <= 0.1 (median, wall and CPU): MISSED (wall $wall_cost, CPU $cpu_cost)"
fi
