#!/usr/bin/env bash
# Builds everything and runs the demo on loopback: one velto-server, which also serves the sample
# content and the configuration service, and two velto-clients that log in through their
# simulated hosts, check the version, download the content with progress, load the seven
# modules and connect to the server. Ends by itself, prints one summary line per process and
# exits 0 when all three did their part. Usage: scripts/demo.sh [client seconds] (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
client_seconds=${1:-10}
bash scripts/setup.sh
source scripts/compiler-cache.sh
cmake --preset developer >/dev/null
cmake --build --preset developer

bin=build/developer/bin
run=build/developer/demo
rm -rf "$run"
mkdir -p "$run"
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

# The dedicated server's settings come from its environment. ForceCodeVersion pins the code
# version: with no host application there is no configuration request to answer.
ForceCodeVersion=103501671 ServiceEndpoint=http://127.0.0.1/velto-demo ServiceAppId=tormavel \
  ServiceIsOnline=false VELTO_DATA_DIR="$run/server" VELTO_CACHE_DIR="$run/server/cache" \
  "$bin/velto-server" --listen 127.0.0.1:0 --ready-file "$run/server.ready" --seconds 120 \
  >"$run/server.log" 2>&1 &
server=$!
pids+=("$server")

for _ in $(seq 1 600); do
  [[ -f "$run/server.ready" ]] && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "demo: velto-server stopped before it was ready; see $run/server.log" >&2
    tail -n 5 "$run/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
[[ -f "$run/server.ready" ]] || { echo "demo: velto-server not ready after 60 s" >&2; exit 1; }
content=$(sed -n 's/^content=//p' "$run/server.ready")
port=$(sed -n 's/^port=//p' "$run/server.ready")
echo "demo: velto-server ready, content at $content, game on 127.0.0.1:$port"

clients=()
for user in alice bob; do
  VELTO_DATA_DIR="$run/$user" VELTO_CACHE_DIR="$run/$user/cache" \
    "$bin/velto-client" --content "$content" --server "127.0.0.1:$port" --user "$user" \
    --non-interactive --seconds "$client_seconds" >"$run/$user.log" 2>&1 &
  clients+=($!)
  pids+=($!)
done

status=0
for pid in "${clients[@]}"; do
  wait "$pid" || status=1
done
kill -TERM "$server"
wait "$server" || status=1
pids=()

for log in server alice bob; do
  tail -n 1 "$run/$log.log"
done
echo "demo: logs in $run"
exit "$status"
