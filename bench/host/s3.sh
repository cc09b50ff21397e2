#!/usr/bin/env bash
# velmora-host on an S3 bucket against the gateway it sits on, in the same
# run: a throwaway Ceph cluster (scripts/ceph-cluster) with its radosgw, one
# and then two velmora-host processes on one bucket (clients spread over
# both), and radosgw itself reached directly as the peer. Uploads of
# distinct 64 KiB pictures (each one a real write) and HTTPS downloads of
# 64 KiB and 1 MiB pictures, at 1, 8 and 64 concurrent clients, all made by
# curl --parallel with kept-alive connections, so that both sides meet the
# same client. The peer's uploads are the requests the host makes of the
# gateway: signed PUTs carrying the body's SHA-256 and "If-None-Match: *"
# (so that a picture already stored is never written again), which costs
# the gateway a look-up before each write; its downloads are signed GETs
# over TLS.
# Every figure is measured ROUNDS times, host and gateway taking turns to
# go first, and each side's median rate counts: on a machine where the
# gateway, the OSD, the hosts and curl share a few cores, one run of a
# figure moves by a fifth from the next. Prints each figure with its
# rounds, then the ratios host/gateway (target >= 0.8: the host adds at
# most 20% over its engine). Not a test: the numbers depend on the machine
# and its load.
#
#   bench/host/s3.sh [SCALE [ROUNDS]]   (defaults 1 and 3; SCALE multiplies
#                                        the transfer counts)
#
# VELMORA_BENCH_ONLY=upload or =download runs only that half.
# Binary: $VELMORA_HOST_BIN, or the one in ${VELMORA_BUILD_DIR:-build}/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
host_bin=${VELMORA_HOST_BIN:-$build/host/velmora-host}
scale=${1:-1}
rounds=${2:-3}

die() { echo "s3.sh: $*" >&2; exit 1; }
[[ -x $host_bin ]] || die "no velmora-host at $host_bin (build it, or set VELMORA_HOST_BIN)"
for tool in curl python3 radosgw ceph-mon ceph-osd; do
  command -v "$tool" >/dev/null || die "$tool is not installed (scripts/install-test-deps)"
done
[[ $scale =~ ^[1-9][0-9]*$ ]] || die "SCALE must be a positive number"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive number"

base=${VELMORA_BENCH_DIR:-$( [[ -d /dev/shm && -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/velmora-s3-bench.XXXXXX")
host_pids=()
cleanup() {
  for pid in "${host_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  "$root/scripts/ceph-cluster" stop "$work/ceph" || true
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/ceph-cluster" start "$work/ceph" >/dev/null || die "the Ceph cluster did not start"
# shellcheck disable=SC1091
. "$work/ceph/s3.env"
sigv4=(--aws-sigv4 "aws:amz:$VELMORA_S3_REGION:s3" --user "$AWS_ACCESS_KEY_ID:$AWS_SECRET_ACCESS_KEY")
credentials=$work/credentials
(umask 077; printf '[default]\naws_access_key_id = %s\naws_secret_access_key = %s\n' \
  "$AWS_ACCESS_KEY_ID" "$AWS_SECRET_ACCESS_KEY" >"$credentials")

count() { # BASE CLIENTS: at least a few rounds of every client
  local n=$(( $1 * scale ))
  (( n < $2 * 4 )) && n=$(( $2 * 4 ))
  echo "$n"
}

# Distinct pictures: FOLDER COUNT SIZE SEED. Prints one "file sha256" a line.
make_pictures() {
  python3 - "$@" <<'PY'
import hashlib, os, random, struct, sys, zlib
folder, count, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
os.makedirs(folder, exist_ok=True)
rng = random.Random(seed)
# Whole PNGs of exactly SIZE bytes, as the host walks every upload to its end.
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
tail = chunk(b"IEND", b"")
for i in range(count):
    data = head + chunk(b"IDAT", rng.randbytes(size - len(head) - len(tail) - 12)) + tail
    path = f"{folder}/{i}.png"
    open(path, "wb").write(data)
    print(path, hashlib.sha256(data).hexdigest())
PY
}

# Runs the transfers of curl config file CONFIG with CLIENTS at once and
# prints transfers per second; every transfer must have ended in WANT.
run_config() { # CONFIG CLIENTS WANT
  local config=$1 clients=$2 want=$3 start end n bad
  # A "next" with no transfer after it would be a transfer without a URL.
  sed -i '${/^next$/d}' "$config"
  n=$(grep -c '^url' "$config")
  start=$(date +%s.%N)
  curl -sS -Z --parallel-max "$clients" -K "$config" >"$work/codes" 2>"$work/curl.err" ||
    die "curl failed: $(tail -3 "$work/curl.err")"
  end=$(date +%s.%N)
  bad=$(grep -vcx "$want" "$work/codes" || true)
  [[ $bad == 0 && $(grep -c '' "$work/codes") == "$n" ]] ||
    die "$bad of $n transfers in $config did not answer $want: $(sort "$work/codes" | uniq -c | tr '\n' ' ')"
  awk -v n="$n" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", n / (b - a) }'
}

# ---- the hosts ----
start_host() { # PREFIX [extra args]; appends "upload-authority picture-authority ca" to hosts
  local prefix=$1 out
  shift
  out=$work/host-$prefix-${#host_pids[@]}
  "$host_bin" --upload 127.0.0.1:0 --pictures 127.0.0.1:0 --data "$out.data" \
    --max-per-address 100000 --store "s3://$VELMORA_S3_BUCKET/$prefix" \
    --s3-endpoint "$VELMORA_S3_ENDPOINT" --s3-credentials "$credentials" "$@" \
    >"$out.out" 2>"$out.log" &
  host_pids+=($!)
  for _ in $(seq 100); do
    [[ $(grep -c '' "$out.out" 2>/dev/null) -ge 3 ]] && break
    kill -0 "${host_pids[-1]}" 2>/dev/null || die "velmora-host did not start: $(cat "$out.log")"
    sleep 0.1
  done
  hosts+=("$(sed -n 's|^upload http://||p' "$out.out") $(sed -n 's|^pictures https://||p' "$out.out") $(sed -n 's|^ca ||p' "$out.out")")
}

declare -a labels=()
declare -A host_rate peer_rate
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
record() { # LABEL "HOST-RATES" "PEER-RATES", one rate per round
  local hosts peers
  read -r -a hosts <<<"$2"
  read -r -a peers <<<"$3"
  labels+=("$1")
  host_rate[$1]=$(median "${hosts[@]}")
  peer_rate[$1]=$(median "${peers[@]}")
  printf '%-36s velmora-host %8.1f /s | radosgw %8.1f /s   (rounds: %s | %s)\n' "$1" \
    "${host_rate[$1]}" "${peer_rate[$1]}" "$2" "$3"
}

# Downloads: a few objects of each size, stored once through the host (for
# the host) and once directly (for the peer, under its own keys).
declare -A down_ids
prepare_downloads() { # UPLOAD-AUTHORITY
  local size file hash reply
  for size in 65536 1048576; do
    while read -r file hash; do
      reply=$(curl -sS --data-binary @"$file" "http://$1/wb/x.php?up")
      down_ids[$size]+="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["id"])' "$reply") "
      curl -sS -o /dev/null "${sigv4[@]}" -H "x-amz-content-sha256: $hash" -H "Content-Type: image/png" \
        -T "$file" "$VELMORA_S3_ENDPOINT/$VELMORA_S3_BUCKET/peer/$size-$(basename "$file")" ||
        die "cannot store the peer's download objects"
    done < <(make_pictures "$work/down-$size" 8 "$size" "$size")
  done
}

seed=1000
# Writes N new pictures' transfers to the host(s) into host.cfg and N other
# new pictures' PUTs to the gateway into peer.cfg.
upload_configs() { # N
  local n=$1 i file hash h
  seed=$((seed + 1))
  : >"$work/host.cfg"
  : >"$work/peer.cfg"
  rm -rf "$work/up"
  i=0
  while read -r file hash; do
    h=${hosts[$((i % ${#hosts[@]}))]}
    printf 'url = "http://%s/wb/x.php?up"\ndata-binary = "@%s"\nheader = "Content-Type: image/png"\noutput = "/dev/null"\nwrite-out = "%%{http_code}\\n"\nnext\n' \
      "${h%% *}" "$file" >>"$work/host.cfg"
    i=$((i + 1))
  done < <(make_pictures "$work/up/host" "$n" 65536 "$seed")
  seed=$((seed + 1))
  while read -r file hash; do
    printf 'url = "%s/%s/peer/up-%s-%s"\nupload-file = "%s"\naws-sigv4 = "aws:amz:%s:s3"\nuser = "%s:%s"\nheader = "x-amz-content-sha256: %s"\nheader = "Content-Type: image/png"\nheader = "If-None-Match: *"\noutput = "/dev/null"\nwrite-out = "%%{http_code}\\n"\nnext\n' \
      "$VELMORA_S3_ENDPOINT" "$VELMORA_S3_BUCKET" "$seed" "$(basename "$file")" "$file" \
      "$VELMORA_S3_REGION" "$AWS_ACCESS_KEY_ID" "$AWS_SECRET_ACCESS_KEY" "$hash" >>"$work/peer.cfg"
  done < <(make_pictures "$work/up/peer" "$n" 65536 "$seed")
}

# Runs host.cfg and peer.cfg once each, in the order the round number
# gives, and appends the rates to the named lists.
run_pair() { # CLIENTS WANT ROUND HOST-LIST PEER-LIST
  local -n host_list=$4 peer_list=$5
  if (( $3 % 2 )); then
    host_list+=("$(run_config "$work/host.cfg" "$1" "$2")")
    peer_list+=("$(run_config "$work/peer.cfg" "$1" "$2")")
  else
    peer_list+=("$(run_config "$work/peer.cfg" "$1" "$2")")
    host_list+=("$(run_config "$work/host.cfg" "$1" "$2")")
  fi
}

upload_round() { # HOSTS-LABEL CLIENTS  (uses the global hosts array)
  local label=$1 clients=$2 round
  local -a p=() r=()
  for round in $(seq "$rounds"); do
    upload_configs "$(count 200 "$clients")"
    run_pair "$clients" 200 "$round" p r
  done
  rm -rf "$work/up"
  record "upload 64KiB $label c=$clients" "${p[*]}" "${r[*]}"
}

download_round() { # HOSTS-LABEL SIZE CLIENTS
  local label=$1 size=$2 clients=$3 n i ids h id names
  n=$(count $(( size > 65536 ? 300 : 1000 )) "$clients")
  read -r -a ids <<<"${down_ids[$size]}"
  names=()
  for f in "$work/down-$size"/*.png; do names+=("$(basename "$f")"); done
  : >"$work/host.cfg"
  : >"$work/peer.cfg"
  for ((i = 0; i < n; i++)); do
    h=${hosts[$((i % ${#hosts[@]}))]}
    id=${ids[$((i % ${#ids[@]}))]}
    read -r _ pictures ca <<<"$h"
    printf 'url = "https://%s/large/%s"\ncacert = "%s"\noutput = "/dev/null"\nwrite-out = "%%{http_code}\\n"\nnext\n' \
      "$pictures" "$id" "$ca" >>"$work/host.cfg"
    printf 'url = "%s/%s/peer/%s-%s"\ncacert = "%s"\naws-sigv4 = "aws:amz:%s:s3"\nuser = "%s:%s"\nheader = "x-amz-content-sha256: UNSIGNED-PAYLOAD"\noutput = "/dev/null"\nwrite-out = "%%{http_code}\\n"\nnext\n' \
      "$VELMORA_S3_TLS_ENDPOINT" "$VELMORA_S3_BUCKET" "$size" "${names[$((i % ${#names[@]}))]}" \
      "$VELMORA_S3_CA_FILE" "$VELMORA_S3_REGION" "$AWS_ACCESS_KEY_ID" "$AWS_SECRET_ACCESS_KEY" >>"$work/peer.cfg"
  done
  local round
  local -a p=() r=()
  for round in $(seq "$rounds"); do run_pair "$clients" 200 "$round" p r; done
  record "download $(( size / 1024 ))KiB $label c=$clients" "${p[*]}" "${r[*]}"
}

echo "velmora-host on radosgw ($(radosgw --version 2>/dev/null | awk '{print $3}')) against radosgw, curl --parallel; $(nproc) cores; scale $scale; median of $rounds rounds"
declare -a hosts=()
start_host pictures
prepare_downloads "${hosts[0]%% *}"
for setup in "1 host" "2 hosts"; do
  # The second host shares the first one's bucket and prefix.
  [[ $setup == "1 host" ]] || start_host pictures
  if [[ ${VELMORA_BENCH_ONLY:-upload} == upload ]]; then
    for clients in 1 8 64; do upload_round "$setup" "$clients"; done
  fi
  if [[ ${VELMORA_BENCH_ONLY:-download} == download ]]; then
    for size in 65536 1048576; do
      for clients in 1 8 64; do download_round "$setup" "$size" "$clients"; done
    done
  fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo
for label in "${labels[@]}"; do
  r=$(ratio "${host_rate[$label]}" "${peer_rate[$label]}")
  printf 'rate  %-36s %6sx radosgw (target >= 0.8: %s)\n' "$label" "$r" \
    "$(awk -v r="$r" 'BEGIN { print (r >= 0.8 ? "met" : "MISSED") }')"
done
