#!/usr/bin/env bash
# Checks dist/velmora-host.service with systemd-analyze verify, pointing its
# ExecStart at the velmora-host that this build made (the unit names the
# installed path, which need not exist here). Any complaint about the unit
# fails, warnings included: systemd ignores what it does not understand.
#   verify_unit.sh UNIT_FILE HOST_BINARY
set -euo pipefail
unit=$1
binary=$2
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed (package systemd)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-unit.XXXXXX")
trap 'rm -rf "$work"' EXIT
sed "s|/usr/local/bin/velmora-host|$binary|" "$unit" >"$work/velmora-host.service"
if ! out=$(systemd-analyze verify "$work/velmora-host.service" 2>&1); then
  echo "$out"
  exit 1
fi
if grep -q 'velmora-host' <<<"$out"; then
  echo "$out"
  exit 1
fi
echo "verified: $unit"
