#!/usr/bin/env bash
# The private PostgreSQL cluster of the local stand-in and its settings.
#
#   hosted/cluster.sh prepare STATE_DIR SERVICE_PORT  create the secrets, the certificate
#                                                     and the settings when missing
#   hosted/cluster.sh up STATE_DIR SERVICE_PORT   prepare, start the database, load
#                                                 schema and seed afresh
#   hosted/cluster.sh resume STATE_DIR SERVICE_PORT   prepare and start the database,
#                                                 keeping its data; schema and seed
#                                                 are loaded only when it has none
#   hosted/cluster.sh down STATE_DIR              stop the database
#   hosted/cluster.sh psql STATE_DIR [ARGS...]    psql as the superuser
#
# STATE_DIR holds the cluster (pgdata/; reached through a socket folder only,
# no TCP), the TLS certificate of 127.0.0.1 and settings.json with the
# secrets generated on first use (mode 0600), and local.env with what the web
# interface needs. Running as root, the database runs as the postgres user.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
command="${1:?usage: cluster.sh prepare|up|resume|down|psql STATE_DIR ...}"
state="${2:?usage: cluster.sh prepare|up|resume|down|psql STATE_DIR ...}"
mkdir -p "$state"
state="$(cd "$state" && pwd)"
pgbin="$(pg_config --bindir 2>/dev/null || true)"
if [ ! -x "$pgbin/initdb" ]; then
  pgbin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
fi
# The socket lives under /tmp (its path must stay short) and the cluster in
# STATE_DIR, unless the postgres user cannot reach STATE_DIR (a clone under a
# private home folder): then it lives under /tmp too.
tag="$(printf '%s' "$state" | sha256sum | cut -c1-12)"
socket="/tmp/mirelund-pg-$tag"
pgdata="$state/pgdata"
if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$state"; then
  pgdata="/tmp/mirelund-pg-$tag-data"
fi
pgport=54329
database=mirelund

as_db_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

superuser_psql() {
  PGOPTIONS="-c client_min_messages=warning" "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$socket" -p "$pgport" -U postgres "$@"
}

random_hex() { openssl rand -hex "$1"; }

ensure_secrets() {
  local settings="$state/settings.json"
  if [ ! -f "$state/secrets.json" ]; then
    (umask 077 && cat > "$state/secrets.json" <<JSON
{"jwt_secret": "$(random_hex 32)",
 "publishable_key": "sb_publishable_$(random_hex 16)",
 "secret_key": "sb_secret_$(random_hex 24)"}
JSON
    )
  fi
  if [ ! -f "$state/cert.pem" ] || [ ! -f "$state/key.pem" ]; then
    (umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout "$state/key.pem" -out "$state/cert.pem" -days 825 -subj "/CN=127.0.0.1" \
      -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null)
    chmod 644 "$state/cert.pem"
  fi
  local port="$1" url="https://127.0.0.1:$1"
  (umask 077 && jq --argjson port "$port" --arg url "$url" --arg cert "$state/cert.pem" --arg key "$state/key.pem" \
      --arg db "host=$socket port=$pgport dbname=$database user=hosted_service" \
      '. + {listen_host: "127.0.0.1", port: $port, public_url: $url, certificate_file: $cert,
            private_key_file: $key, database: $db, access_token_seconds: 3600, database_connections: 8}' \
      "$state/secrets.json" > "$settings")
  # local.env is an input of the interface's build: it is replaced only when
  # its text changes, so that preparing the same stand-in again rebuilds nothing.
  cat > "$state/local.env.new" <<ENV
VITE_SUPABASE_URL=$url
VITE_SUPABASE_ANON_KEY=$(jq -r .publishable_key "$state/secrets.json")
HOSTED_CA_FILE=$state/cert.pem
HOSTED_PSQL="$here/cluster.sh psql $state"
ENV
  if cmp -s "$state/local.env.new" "$state/local.env"; then
    rm "$state/local.env.new"
  else
    mv "$state/local.env.new" "$state/local.env"
  fi
}

# A folder of the cluster under the shared /tmp: made private (mode 700, owned
# by the database's user), or taken as it is only when it is such a folder
# already. Anything else at its predictable path (a planted link or folder)
# is refused rather than followed.
private_tmp_dir() {
  local dir="$1" owner
  owner="$(id -u)"
  [ "$owner" -eq 0 ] && owner="$(id -u postgres)"
  if mkdir -m 700 "$dir" 2>/dev/null; then
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    return 0
  fi
  if [ -L "$dir" ] || [ ! -d "$dir" ] || [ "$(stat -c %u "$dir")" != "$owner" ] || [ "$(stat -c %a "$dir")" != 700 ]; then
    echo "cluster.sh: $dir is not a private folder of this cluster; remove it and start again" >&2
    exit 1
  fi
}

start_database() {
  private_tmp_dir "$socket"
  if [ "$pgdata" != "$state/pgdata" ]; then
    private_tmp_dir "$pgdata"
  fi
  if [ ! -f "$pgdata/PG_VERSION" ]; then
    mkdir -p "$pgdata"
    chmod 700 "$pgdata"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$pgdata"
    as_db_owner "$pgbin/initdb" -D "$pgdata" -U postgres --auth=trust --encoding=UTF8 --locale=C.UTF-8 >/dev/null
  fi
  if ! as_db_owner "$pgbin/pg_ctl" -D "$pgdata" status >/dev/null 2>&1; then
    # A development and test database: durability is traded for speed.
    as_db_owner "$pgbin/pg_ctl" -D "$pgdata" -l "$pgdata/postgres.log" -w -s start \
      -o "-k $socket -p $pgport -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c wal_level=logical"
  fi
}

load_schema() {
  superuser_psql -d postgres -c "drop database if exists $database with (force)" -c "create database $database"
  # One session runs every file in order (a new connection per file costs
  # seconds on a fresh database); the first error stops it.
  local files=()
  for file in "$here"/schema/migrations/*.sql "$here/schema/seed.sql" "$here"/local/*.sql; do
    files+=(-f "$file")
  done
  # Then analyze what was loaded: small tables never reach the automatic
  # analyze's threshold, and without statistics the planner guesses badly (a
  # nested catalogue read took 0.6 s instead of milliseconds).
  superuser_psql -d "$database" -o /dev/null "${files[@]}" -c analyze
}

database_exists() {
  [ "$(superuser_psql -d postgres -tA -c "select count(*) from pg_database where datname = '$database'")" = 1 ]
}

case "$command" in
  prepare)
    ensure_secrets "${3:?usage: cluster.sh prepare STATE_DIR SERVICE_PORT}"
    ;;
  up)
    ensure_secrets "${3:?usage: cluster.sh up STATE_DIR SERVICE_PORT}"
    start_database
    load_schema
    ;;
  resume)
    ensure_secrets "${3:?usage: cluster.sh resume STATE_DIR SERVICE_PORT}"
    start_database
    database_exists || load_schema
    ;;
  down)
    if [ -f "$pgdata/PG_VERSION" ]; then
      as_db_owner "$pgbin/pg_ctl" -D "$pgdata" -s -m fast stop >/dev/null 2>&1 || true
    fi
    ;;
  psql)
    shift 2
    superuser_psql -d "$database" "$@"
    ;;
  *)
    echo "cluster.sh: unknown command $command" >&2
    exit 2
    ;;
esac
