#!/usr/bin/env bash
# velmora-upload sending pictures to an S3 bucket destination against curl
# putting the same pictures with its own SigV4 signing (--aws-sigv4), in the
# same run, on a throwaway Ceph cluster (scripts/ceph-cluster). Both make
# one process for all the pictures (curl chains them with --next), sign
# each PUT over the body's SHA-256, send the same Content-Type and ACL
# lines and put every picture under the same key, {date}/{sha256}.png.
# curl is handed each SHA-256 (sha256sum, before it is measured): it signs
# a payload hash given as a header, and its own hashing does not sign for
# the gateway. So velmora-upload's CPU holds the hashing and curl's does not.
# Each tool's figure is the best of ROUNDS runs, the tools taking turns to
# go first; the ratios come last (velmora / curl: below 1 is cheaper). Not
# a test: the numbers depend on the machine and its load.
#
#   bench/upload/s3.sh [COUNT [ROUNDS]]   (defaults 100 pictures of 1 MiB, 3 rounds)
#
# VELMORA_S3_ENV names the env file of a cluster already running
# (scripts/ceph-cluster start prints it); without it one is started and
# stopped. Binaries: $VELMORA_UPLOAD_BIN, and make_pictures and run_measured
# in $VELMORA_BENCH_TOOLS, or those in ${VELMORA_BUILD_DIR:-build}/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
upload_bin=${VELMORA_UPLOAD_BIN:-$build/cli/velmora-upload}
tools=${VELMORA_BENCH_TOOLS:-$build/bench/upload}
count=${1:-100}
rounds=${2:-3}
size=$((1024 * 1024))

die() { echo "s3.sh: $*" >&2; exit 1; }
[[ -x $upload_bin ]] || die "no velmora-upload at $upload_bin (build it, or set VELMORA_UPLOAD_BIN)"
for tool in make_pictures run_measured; do
  [[ -x $tools/$tool ]] || die "no $tool in $tools (cmake --build BUILD --target $tool)"
done
command -v curl >/dev/null || die "curl is not installed"
[[ $count =~ ^[1-9][0-9]*$ ]] || die "COUNT must be a positive number"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive number"

base=${VELMORA_BENCH_DIR:-$( [[ -d /dev/shm && -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/velmora-s3-upload-bench.XXXXXX")
started_cluster=
cleanup() {
  [[ -n $started_cluster ]] && { "$root/scripts/ceph-cluster" stop "$work/ceph" || true; }
  rm -rf "$work"
}
trap cleanup EXIT

if [[ -n ${VELMORA_S3_ENV:-} ]]; then
  env_file=$VELMORA_S3_ENV
else
  "$root/scripts/ceph-cluster" start "$work/ceph" >/dev/null || die "the Ceph cluster did not start"
  started_cluster=1
  env_file=$work/ceph/s3.env
fi
# shellcheck disable=SC1090
set -a; . "$env_file"; set +a
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
"$upload_bin" --add-s3 bench --endpoint "$VELMORA_S3_ENDPOINT" --bucket "$VELMORA_S3_BUCKET" \
  --region "$VELMORA_S3_REGION" --path-style >/dev/null

mkdir -p "$work/pictures"
"$tools/make_pictures" "$work/pictures" "$count" "$size" 7 >/dev/null
files=("$work"/pictures/*.png)
day=$(date -u +%Y-%m-%d)

run_velmora() {
  "$tools/run_measured" "$work/cost" "$upload_bin" --to bench "${files[@]}" >"$work/links" ||
    die "velmora-upload failed: $(cat "$work/links")"
  [[ $(grep -c '' "$work/links") -eq $count ]] || die "velmora-upload gave too few links"
}
run_curl() {
  local file sum args=()
  for file in "${files[@]}"; do
    sum=$(sha256sum "$file" | cut -d' ' -f1)
    ((${#args[@]} > 0)) && args+=(--next)
    args+=(-s --fail -o /dev/null --aws-sigv4 "aws:amz:$VELMORA_S3_REGION:s3"
           --user "$AWS_ACCESS_KEY_ID:$AWS_SECRET_ACCESS_KEY"
           -H "x-amz-content-sha256: $sum" -H "Content-Type: image/png" -H "x-amz-acl: public-read"
           -X PUT --data-binary "@$file"
           "$VELMORA_S3_ENDPOINT/$VELMORA_S3_BUCKET/$day/$sum.png")
  done
  "$tools/run_measured" "$work/cost" curl "${args[@]}" || die "curl failed"
}

best_velmora= best_curl=
for round in $(seq "$rounds"); do
  order=(velmora curl)
  ((round % 2 == 0)) && order=(curl velmora)
  for tool in "${order[@]}"; do
    "run_$tool"
    read -r wall cpu rss _ <"$work/cost"
    printf '%-8s round %d: wall %8.3f s  cpu %8.3f s  peak %7d KiB\n' "$tool" "$round" "$wall" "$cpu" "$rss"
    var=best_$tool
    if [[ -z ${!var} ]] || awk -v a="$cpu" -v b="${!var% *}" 'BEGIN { exit !(a < b) }'; then
      printf -v "$var" '%s %s %s' "$cpu" "$wall" "$rss"
    fi
  done
done
read -r vcpu vwall vrss <<<"$best_velmora"
read -r ccpu cwall crss <<<"$best_curl"
echo "$count x 1 MiB to $VELMORA_S3_ENDPOINT (best of $rounds, by CPU):"
printf 'velmora-upload: cpu %.3f s  wall %.3f s  peak %d KiB\n' "$vcpu" "$vwall" "$vrss"
printf 'curl --aws-sigv4: cpu %.3f s  wall %.3f s  peak %d KiB\n' "$ccpu" "$cwall" "$crss"
awk -v v="$vcpu" -v c="$ccpu" 'BEGIN { printf "ratio cpu  velmora/curl %.2f\n", v / c }'
awk -v v="$vwall" -v c="$cwall" 'BEGIN { printf "ratio wall velmora/curl %.2f\n", v / c }'
awk -v v="$vrss" -v c="$crss" 'BEGIN { printf "ratio peak velmora/curl %.2f\n", v / c }'
