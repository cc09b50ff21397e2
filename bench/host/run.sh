#!/usr/bin/env bash
# velmora-host against nginx on the same loopback, in the same run: uploads
# (nginx stores each body with client_body_in_file_only through WebDAV PUT,
# into the same kind of folder) and HTTPS downloads of the same pictures with
# keep-alive and without, at 1, 8 and 64 concurrent clients, with pictures of
# 64 KiB and 1 MiB. Load by ab (apache2-utils). Prints each figure, then the
# ratios, one line each: rates (target >= 1.0x nginx), 99th percentiles
# (target <= 2.0x nginx) and peak RSS (target <= 2.0x one nginx worker),
# then the CPU each server spent per request, beside what hashing the
# picture alone costs, since the host names every upload by its SHA-256 and
# nginx hashes nothing. Every figure is the median of ROUNDS runs, the two
# servers taking turns to go first: one run of a figure moves by up to a
# sixth from the next where ab and both servers share two cores. Not a
# test: the numbers depend on the machine and its load.
#
#   bench/host/run.sh [SCALE [ROUNDS]]   (defaults 1 and 3; SCALE multiplies
#                                         the request counts)
#
# Files go to a folder under /dev/shm (or $VELMORA_BENCH_DIR, or $TMPDIR).
#
# Binary: $VELMORA_HOST_BIN, or the one in ${VELMORA_BUILD_DIR:-build}/.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
host_bin=${VELMORA_HOST_BIN:-$build/host/velmora-host}
scale=${1:-1}
rounds=${2:-3}

die() { echo "run.sh: $*" >&2; exit 1; }
[[ -x $host_bin ]] || die "no velmora-host at $host_bin (build it, or set VELMORA_HOST_BIN)"
for tool in nginx ab python3; do
  command -v "$tool" >/dev/null || die "$tool is not installed (scripts/install-deps)"
done
[[ $scale =~ ^[1-9][0-9]*$ ]] || die "SCALE must be a positive number"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive number"

# Both servers store into one tmpfs when there is one, as the uploads of a
# busy host would go to a fast disk: the figures are then about the servers,
# not the disk's flush latency (velmora-host flushes every picture, nginx
# none).
base=${VELMORA_BENCH_DIR:-$( [[ -d /dev/shm && -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$base/velmora-host-bench.XXXXXX")
host_pid=
nginx_pid=
cleanup() {
  for pid in $host_pid $nginx_pid; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

# Pictures from fixed seeds: the same bytes on every run.
# Each a whole PNG of exactly its size (the host walks every upload to its
# end): a 1 x 1 header, the random bytes in an IDAT chunk, IEND.
python3 - "$work" <<'PY'
import random, struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
for name, size, seed in (("small.png", 64 * 1024, 1), ("large.png", 1024 * 1024, 2)):
    rng = random.Random(seed)
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    tail = chunk(b"IEND", b"")
    data = chunk(b"IDAT", rng.randbytes(size - len(head) - len(tail) - 12))
    open(f"{sys.argv[1]}/{name}", "wb").write(head + data + tail)
PY

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# ---- velmora-host ----
# All of ab's clients come from one address; the per-address cap is lifted
# so that they all get in, as nginx lets them.
"$host_bin" --upload 127.0.0.1:0 --pictures 127.0.0.1:0 --data "$work/host" \
  --max-size $((64 * 1024 * 1024)) --max-per-address 100000 >"$work/host.out" 2>"$work/host.log" &
host_pid=$!
for _ in $(seq 100); do
  [[ $(grep -c '' "$work/host.out" 2>/dev/null) -ge 3 ]] && break
  kill -0 "$host_pid" 2>/dev/null || die "velmora-host did not start: $(cat "$work/host.log")"
  sleep 0.1
done
host_upload=$(sed -n 's|^upload http://||p' "$work/host.out")
host_pictures=$(sed -n 's|^pictures https://||p' "$work/host.out")
[[ -n $host_upload && -n $host_pictures ]] || die "velmora-host did not announce its listeners"
declare -A id
for name in small large; do
  reply=$(curl -sS --data-binary @"$work/$name.png" "http://$host_upload/wb/x.php?up")
  id[$name]=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["id"])' "$reply")
done

# ---- nginx, serving the same pictures with the host's certificate ----
nginx_upload=$(free_port)
nginx_pictures=$(free_port)
mkdir -p "$work/nginx/root/large" "$work/nginx/root/upload" "$work/nginx/body" "$work/nginx/logs"
for name in small large; do cp "$work/$name.png" "$work/nginx/root/large/${id[$name]}"; done
workers=$(nproc)
# Started by root, nginx's workers would switch to nobody and find the
# folders closed to them; they stay with whoever runs this.
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user root root;"
cat >"$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes $workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log $work/nginx/logs/access.log;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/root/upload/.tmp;
  client_max_body_size 64m;
  server {
    listen 127.0.0.1:$nginx_upload backlog=511;
    root $work/nginx/root;
    location /upload/ {
      client_body_in_file_only on;
      dav_methods PUT;
      create_full_put_path on;
    }
  }
  server {
    listen 127.0.0.1:$nginx_pictures ssl backlog=511;
    ssl_certificate $work/host/localhost.pem;
    ssl_certificate_key $work/host/localhost-key.pem;
    root $work/nginx/root;
  }
}
CONF
mkdir -p "$work/nginx/root/upload/.tmp"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>"$work/nginx/logs/stderr" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -sk -o /dev/null "https://127.0.0.1:$nginx_pictures/large/${id[small]}" && break
  kill -0 "$nginx_pid" 2>/dev/null || die "nginx did not start: $(cat "$work/nginx/logs/stderr")"
  sleep 0.1
done

# ---- measuring ----
# ab's figures: requests per second, and the 99th percentile in ms.
measure() { # OUTFILE ab-arguments...
  local out=$1
  shift
  ab -q -r "$@" >"$out" 2>&1 || die "ab failed: $(tail -3 "$out")"
  local failed non2xx
  failed=$(awk '/^Failed requests:/ {print $3}' "$out")
  non2xx=$(awk '/^Non-2xx responses:/ {print $3}' "$out")
  [[ ${failed:-0} == 0 && ${non2xx:-0} == 0 ]] || die "errors in $* : $(grep -E 'Failed|Non-2xx' "$out")"
  echo "$(awk '/^Requests per second:/ {print $4}' "$out") $(awk '$1 == "99%" {print $2}' "$out")"
}

# CPU time on the server's side, in nanoseconds: every thread of the host,
# every worker of nginx. Rates on two shared cores move with the load tool
# and the neighbours; the CPU a server spends per request does not.
cpu_ns() { # PID...
  local total=0 pid task
  for pid in "$@"; do
    for task in /proc/"$pid"/task/*/schedstat; do
      read -r run _ <"$task" 2>/dev/null || continue
      total=$((total + run))
    done
  done
  echo "$total"
}
nginx_workers() { pgrep -P "$nginx_pid" | tr '\n' ' '; }
measure_cpu() { # PIDS OUTFILE ab-arguments... : "rate p99 cpu-us-per-request"
  local pids=$1
  shift
  local before after result requests
  before=$(cpu_ns $pids)
  result=$(measure "$@")
  after=$(cpu_ns $pids)
  requests=$(awk '/^Complete requests:/ {print $3}' "$1")
  echo "$result $(awk -v d=$((after - before)) -v n="$requests" 'BEGIN { printf "%.1f", d / n / 1000 }')"
}

declare -a labels=()
declare -A host_rate nginx_rate host_p99 nginx_p99 host_cpu nginx_cpu
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf (m == int(m) ? "%d" : "%.1f"), m }'; }
run_pair() { # LABEL HOST-ARGS -- NGINX-ARGS
  local label=$1
  shift
  local -a host_args=() nginx_args=()
  while [[ $1 != -- ]]; do host_args+=("$1"); shift; done
  shift
  nginx_args=("$@")
  local round h n a b c
  local -a hr=() hp=() hc=() nr=() np=() nc=()
  for round in $(seq "$rounds"); do
    # Alternate who goes first, so that neither always meets a warmer cache.
    if (( (${#labels[@]} + round) % 2 == 0 )); then
      h=$(measure_cpu "$host_pid" "$work/ab.out" "${host_args[@]}")
      n=$(measure_cpu "$(nginx_workers)" "$work/ab.out" "${nginx_args[@]}")
    else
      n=$(measure_cpu "$(nginx_workers)" "$work/ab.out" "${nginx_args[@]}")
      h=$(measure_cpu "$host_pid" "$work/ab.out" "${host_args[@]}")
    fi
    read -r a b c <<<"$h"
    hr+=("$a") hp+=("$b") hc+=("$c")
    read -r a b c <<<"$n"
    nr+=("$a") np+=("$b") nc+=("$c")
  done
  labels+=("$label")
  host_rate[$label]=$(median "${hr[@]}")
  host_p99[$label]=$(median "${hp[@]}")
  host_cpu[$label]=$(median "${hc[@]}")
  nginx_rate[$label]=$(median "${nr[@]}")
  nginx_p99[$label]=$(median "${np[@]}")
  nginx_cpu[$label]=$(median "${nc[@]}")
  printf '%-34s velmora-host %9.1f req/s p99 %5s ms %7s us CPU | nginx %9.1f req/s p99 %5s ms %7s us CPU\n' \
    "$label" "${host_rate[$label]}" "${host_p99[$label]}" "${host_cpu[$label]}" \
    "${nginx_rate[$label]}" "${nginx_p99[$label]}" "${nginx_cpu[$label]}"
}

count() { # BASE CLIENTS: at least a few rounds of every client
  local n=$(( $1 * scale ))
  (( n < $2 * 4 )) && n=$(( $2 * 4 ))
  echo "$n"
}

echo "velmora-host against nginx $(nginx -v 2>&1 | sed 's|.*/||'), $workers workers, ab; scale $scale; median of $rounds rounds"
for size in small large; do
  if [[ $size == small ]]; then label_size="64KiB"; base_up=600; base_down=3000; else label_size="1MiB"; base_up=150; base_down=600; fi
  for clients in 1 8 64; do
    n=$(count $base_up "$clients")
    run_pair "upload $label_size c=$clients" \
      -n "$n" -c "$clients" -p "$work/$size.png" -T image/png "http://$host_upload/wb/x.php?up" -- \
      -n "$n" -c "$clients" -u "$work/$size.png" -T image/png "http://127.0.0.1:$nginx_upload/upload/$size.png"
  done
  for keepalive in yes no; do
    for clients in 1 8 64; do
      if [[ $keepalive == yes ]]; then n=$(count $base_down "$clients"); ka=(-k); kl="keep-alive"; else n=$(count $((base_down / 4)) "$clients"); ka=(); kl="new connections"; fi
      run_pair "download $label_size $kl c=$clients" \
        "${ka[@]}" -n "$n" -c "$clients" "https://$host_pictures/large/${id[$size]}" -- \
        "${ka[@]}" -n "$n" -c "$clients" "https://127.0.0.1:$nginx_pictures/large/${id[$size]}"
    done
  done
done

peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }
host_rss=$(peak_kib "$host_pid")
worker_rss=0
for worker in $(pgrep -P "$nginx_pid"); do
  rss=$(peak_kib "$worker")
  (( rss > worker_rss )) && worker_rss=$rss
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" -v up="$3" 'BEGIN { ok = up ? r >= t : r <= t; print ok ? "met" : "MISSED" }'; }
echo
echo "peak RSS: velmora-host $((host_rss / 1024)) MiB, largest nginx worker $((worker_rss / 1024)) MiB"
echo
for label in "${labels[@]}"; do
  r=$(ratio "${host_rate[$label]}" "${nginx_rate[$label]}")
  printf 'rate  %-34s %6sx nginx (target >= 1.0: %s)\n' "$label" "$r" "$(verdict "$r" 1.0 1)"
done
for label in "${labels[@]}"; do
  # ab reports whole milliseconds: a 0 counts as 1.
  r=$(awk -v a="${host_p99[$label]}" -v b="${nginx_p99[$label]}" 'BEGIN { if (a < 1) a = 1; if (b < 1) b = 1; printf "%.3f", a / b }')
  printf 'p99   %-34s %6sx nginx (target <= 2.0: %s)\n' "$label" "$r" "$(verdict "$r" 2.0 0)"
done
# What the host does that nginx does not: the SHA-256 that names every
# picture, through the same OpenSSL (Python's hashlib uses it).
sha_us() { python3 - "$1" <<'PY'
import hashlib, sys, time
data = open(sys.argv[1], "rb").read()
rounds = max(50, (64 << 20) // len(data))
best = float("inf")
for _ in range(5):
    start = time.perf_counter()
    for _ in range(rounds):
        hashlib.sha256(data).digest()
    best = min(best, (time.perf_counter() - start) / rounds)
print(f"{best * 1e6:.1f}")
PY
}
declare -A sha
sha[64KiB]=$(sha_us "$work/small.png")
sha[1MiB]=$(sha_us "$work/large.png")
for label in "${labels[@]}"; do
  r=$(ratio "${host_cpu[$label]}" "${nginx_cpu[$label]}")
  hashing=
  if [[ $label == upload* ]]; then
    size=${label#upload }
    hashing="; SHA-256 of the picture alone ${sha[${size%% *}]} us"
  fi
  printf 'cpu   %-34s %6sx nginx per request (host %s us, nginx %s us%s)\n' \
    "$label" "$r" "${host_cpu[$label]}" "${nginx_cpu[$label]}" "$hashing"
done
r=$(ratio "$host_rss" "$worker_rss")
printf 'RSS   %-34s %6sx one nginx worker (target <= 2.0: %s)\n' "peak" "$r" "$(verdict "$r" 2.0 0)"
