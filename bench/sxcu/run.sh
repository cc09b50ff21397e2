#!/usr/bin/env bash
# What an upload through a ShareX custom uploader (.sxcu) costs against one
# curl process posting the same forms (`curl -F ... --next ...`) to a local
# velmora-host: 1000 pictures of 64 KiB, the .sxcu being the one the host
# prints for ShareX (multipart/form-data, the link read with {json:url}).
# Both send one form per picture; every link that comes back is checked
# against the SHA-256 of its picture.
#
# Each figure is the best of ROUNDS runs per tool, the tools taking turns to
# go first; the CPU ratio (user + system, ours over curl's) comes last. Not
# a test: the numbers depend on the machine and its load.
#
#   bench/sxcu/run.sh [ROUNDS] [COUNT]     (defaults 3 and 1000)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
host_bin=${VELMORA_HOST_BIN:-$build/host/velmora-host}
tools=${VELMORA_BENCH_TOOLS:-$build/bench/upload}
sxcu_upload=${VELMORA_SXCU_UPLOAD:-$build/bench/sxcu/sxcu_upload}
rounds=${1:-3}
count=${2:-1000}
size=$((64 * 1024))

die() { echo "run.sh: $*" >&2; exit 1; }
[[ -x $host_bin ]] || die "no velmora-host at $host_bin"
[[ -x $sxcu_upload ]] || die "no sxcu_upload at $sxcu_upload (cmake --build BUILD --target sxcu_upload)"
for tool in make_pictures run_measured; do
  [[ -x $tools/$tool ]] || die "no $tool in $tools (cmake --build BUILD --target $tool)"
done
command -v curl >/dev/null || die "curl is not installed"

parent=/dev/shm
[[ -d $parent && -w $parent ]] || parent=$build
work=$(mktemp -d "$parent/velmora-sxcu-bench.XXXXXX")
host_pid=
cleanup() {
  if [[ -n $host_pid ]]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

host_options=()
if "$host_bin" --help 2>/dev/null | grep -q -- '--max-per-address'; then
  host_options+=(--max-per-address 100000000)
fi

mkdir -p "$work/pictures" "$work/host"
"$tools/make_pictures" "$work/pictures" "$count" "$size" 7
files=("$work"/pictures/*.png)

# One host for all runs: a picture stored again gives the same link.
"$host_bin" --upload 127.0.0.1:0 --pictures localhost:0 --data "$work/host/data" \
  --max-size $((2 * size)) "${host_options[@]}" >"$work/host/out" 2>"$work/host/log" &
host_pid=$!
for _ in $(seq 100); do
  [[ $(grep -c '' "$work/host/out" 2>/dev/null) -ge 3 ]] && break
  kill -0 "$host_pid" 2>/dev/null || die "velmora-host did not start: $(cat "$work/host/log")"
  sleep 0.1
done
upload_host=$(sed -n 's|^upload http://||p' "$work/host/out")
picture_host=$(sed -n 's|^pictures https://||p' "$work/host/out")
[[ -n $upload_host ]] || die "velmora-host did not announce its listeners"
"$host_bin" --upload "$upload_host" --uploader-config sharex >"$work/host.sxcu"
url=$(sed -n 's|^ *"RequestURL": "\(.*\)",$|\1|p' "$work/host.sxcu")
field=$(sed -n 's|^ *"FileFormName": "\(.*\)",$|\1|p' "$work/host.sxcu")
[[ -n $url && -n $field ]] || die "cannot read the printed .sxcu: $(cat "$work/host.sxcu")"

sha256sum "${files[@]}" | awk -v p="https://$picture_host/large/" '{ print p $1 ".png" }' \
  >"$work/expected"

run_sxcu() {
  "$tools/run_measured" "$work/cost" "$sxcu_upload" "$work/host.sxcu" "${files[@]}" \
    >"$work/links" || die "sxcu_upload failed"
}
run_curl() {
  local file args=()
  for file in "${files[@]}"; do
    ((${#args[@]} > 0)) && args+=(--next)
    args+=(-s --fail -w '\n' -H "Expect:" -F "$field=@$file;type=image/png" "$url")
  done
  "$tools/run_measured" "$work/cost" curl "${args[@]}" >"$work/reply" || die "curl -F failed"
  sed -n 's|.*"url":"\([^"]*\)".*|\1|p' "$work/reply" >"$work/links"
}

declare -A cpu wall
for round in $(seq "$rounds"); do
  order=(sxcu curl)
  ((round % 2 == 0)) && order=(curl sxcu)
  for tool in "${order[@]}"; do
    "run_$tool"
    cmp -s "$work/links" "$work/expected" || die "$tool: the links are not those of the pictures"
    read -r w c _ _ <"$work/cost"
    if [[ -z ${cpu[$tool]:-} ]] || awk -v a="$c" -v b="${cpu[$tool]}" 'BEGIN { exit !(a < b) }'; then
      cpu[$tool]=$c
      wall[$tool]=$w
    fi
  done
done

echo "$count x 64 KiB through the velmora-host .sxcu (best of $rounds):"
printf '  %-22s wall %8.3f s   cpu %8.3f s\n' "velmora (sxcu)" "${wall[sxcu]}" "${cpu[sxcu]}"
printf '  %-22s wall %8.3f s   cpu %8.3f s\n' "curl -F --next" "${wall[curl]}" "${cpu[curl]}"
awk -v a="${cpu[sxcu]}" -v b="${cpu[curl]}" 'BEGIN { printf "cpu ratio sxcu / curl: %.3f\n", a / b }'
awk -v a="${wall[sxcu]}" -v b="${wall[curl]}" 'BEGIN { printf "wall ratio sxcu / curl: %.3f\n", a / b }'
