#!/usr/bin/env bash
# Benchmark of the stand-in on loopback (see test/benchmark.js); not run by
# the tests. Starts its own database and service and stops them. With
# --flood it runs the floods of test/flood.js instead: each attack the
# service's limits answer, with the latency of an ordinary read of the
# interface at rest and during each. With --reports it runs test/report_load.js:
# the report procedures' times on a busy store (500 orders a day for 400
# days) and a counter call's latency while 64 report loops run. With --stores
# it runs test/store_load.js: a store's counter sales and closing report at
# rest and while other stores flood (catalogue reads, 200-line orders, past
# order searches, year reports). With --close it runs test/close_load.js: the
# close of a day at rest and with 10,000 refunds of one sale, and the
# counter's sales at rest and while four sessions repeat a closed day's close.
# With --admission it runs test/admission_load.js: a store's counter sale,
# closing report and a paired session's catalogue read at rest and under the
# floods admission answers (forged and relabelled calls naming the store, 200
# realtime sockets of one session, 200 anonymous readers).
#   hosted/bench.sh [--flood|--reports|--stores|--close|--admission] [SERVICE_BINARY] [STATE_DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
script=""
case "${1:-}" in
  --flood) script=flood.js; shift ;;
  --reports) script=report_load.js; shift ;;
  --stores) script=store_load.js; shift ;;
  --close) script=close_load.js; shift ;;
  --admission) script=admission_load.js; shift ;;
esac
service="${1:-$root/build/bin/hosted_service}"
state="${2:-$root/build/hosted-bench}"
port="${HOSTED_BENCH_PORT:-54521}"

mkdir -p "$state"
state="$(cd "$state" && pwd)"
"$here/start.sh" "$service" "$state" "$port"
trap '"$here/stop.sh" "$state"' EXIT
if [ -n "$script" ]; then
  cd "$here/test"
  HOSTED_STATE_DIR="$state" NODE_EXTRA_CA_CERTS="$state/cert.pem" \
    node --experimental-websocket --no-warnings "$script"
  exit 0
fi
# The service's own cost per procedure call, without the client library: one
# curl process, 300 calls on one kept-alive connection.
key="$(jq -r .publishable_key "$state/secrets.json")"
url="https://127.0.0.1:$port"
token="$(curl -s --cacert "$state/cert.pem" -X POST "$url/auth/v1/signup" -H "apikey: $key" -d '{}' | jq -r .access_token)"
device="$(curl -s --cacert "$state/cert.pem" -X POST "$url/rest/v1/rpc/verify_device_token" -H "apikey: $key" \
  -H "Authorization: Bearer $token" -H 'Content-Type: application/json' -d '{"p_token":"MIR-7Q4K2P"}' | jq -r .device_order_token)"
body="{\"p_store_id\":\"5b1c0de0-0000-4000-8000-000000000001\",\"p_device_order_token\":\"$device\",\"p_device_id\":\"bench-device\"}"
calls=()
for i in $(seq 1 300); do
  [ "$i" -gt 1 ] && calls+=(--next)
  calls+=(-s -o /dev/null --cacert "$state/cert.pem" -H "apikey: $key" -H "Authorization: Bearer $token"
          -H 'Content-Type: application/json' -d "$body" -w '%{time_total}\n' "$url/rest/v1/rpc/get_store_staff_list")
done
curl "${calls[@]}" | sort -n | awk '{ t[NR] = $1; sum += $1 } END {
  printf "procedure round trips without the client library: %d calls: %.1f/s, p50 %.1f ms, p99 %.1f ms\n",
    NR, NR / sum, t[int(NR / 2)] * 1000, t[int(NR * 0.99)] * 1000 }'

cd "$here/test"
HOSTED_STATE_DIR="$state" NODE_EXTRA_CA_CERTS="$state/cert.pem" \
  node --experimental-websocket --no-warnings benchmark.js
