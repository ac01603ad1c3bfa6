#!/usr/bin/env bash
# What a ready, idle server and client cost: CPU time, wake-ups a second of each thread, and the
# resident size, over a window after the start-up. "cold" starts both with empty caches (the
# content is downloaded), "warm" starts them a second time on the caches the first run filled.
#   bench/apps/idle-profile.sh build/release/bin [seconds] [settle seconds]
set -euo pipefail
bin=$(realpath "${1:?usage: idle-profile.sh BIN_DIR [seconds] [settle seconds]}")
seconds=${2:-20}
settle=${3:-5}
run=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; [[ -n ${KEEP:-} ]] || rm -rf "$run"' EXIT

# Per thread of a process: "name switches cpu_ticks", one line each.
sample() {
  local pid=$1 task
  for task in /proc/"$pid"/task/*; do
    local name switches ticks
    name=$(tr ' ' '_' <"$task/comm")
    switches=$(awk '/ctxt_switches/ {sum += $2} END {print sum}' "$task/status")
    ticks=$(sed 's/.*) //' "$task/stat" | awk '{print $12 + $13}')
    echo "$(basename "$task") $name $switches $ticks"
  done
}

report() {
  local label=$1 pid=$2 before=$3 after=$4 hz
  hz=$(getconf CLK_TCK)
  echo "$label: resident $(awk '/VmRSS/ {printf "%.1f MiB", $2 / 1024}' /proc/"$pid"/status)"
  join <(sort "$before") <(sort "$after") | awk -v s="$seconds" -v hz="$hz" \
    '{printf "  thread %-16s %7.1f wake-ups/s  %5.2f %% CPU\n", $2, ($6 - $3) / s, 100 * ($7 - $4) / hz / s}'
}

start_pair() {
  local cache=$1
  rm -f "$run/ready"
  ForceCodeVersion=103501671 ServiceEndpoint=http://127.0.0.1/velto-idle ServiceAppId=tormavel \
    ServiceIsOnline=false VELTO_DATA_DIR="$run/server" VELTO_CACHE_DIR="$cache/server" \
    "$bin/velto-server" --listen 127.0.0.1:0 --ready-file "$run/ready" --seconds $((seconds + settle + 60)) \
    >"$run/server.log" 2>&1 &
  server=$!
  for _ in $(seq 1 600); do [[ -f "$run/ready" ]] && break; sleep 0.1; done
  [[ -f "$run/ready" ]] || { echo "idle-profile: server not ready" >&2; exit 1; }
  content=$(sed -n 's/^content=//p' "$run/ready")
  port=$(sed -n 's/^port=//p' "$run/ready")
  VELTO_DATA_DIR="$run/client" VELTO_CACHE_DIR="$cache/client" \
    "$bin/velto-client" --content "$content" --server "127.0.0.1:$port" --user idle --non-interactive \
    --seconds $((seconds + settle + 60)) >"$run/client.log" 2>&1 &
  client=$!
}

measure() {
  local label=$1
  sleep "$settle"
  sample "$server" >"$run/s0"
  sample "$client" >"$run/c0"
  sleep "$seconds"
  sample "$server" >"$run/s1"
  sample "$client" >"$run/c1"
  report "$label server" "$server" "$run/s0" "$run/s1"
  report "$label client" "$client" "$run/c0" "$run/c1"
  kill "$client" "$server" 2>/dev/null || true
  wait "$client" "$server" 2>/dev/null || true
}

start_pair "$run/cache"
measure cold
start_pair "$run/cache"
measure warm
