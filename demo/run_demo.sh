#!/usr/bin/env bash
# Plays the demo as a player meets it: a local update server (nginx, on a free port of 127.0.0.1)
# answers the update screen that nothing is newer than the packaged version, the player enters
# the game and runs it to its end; the server is stopped however the run ends.
#
#   demo/run_demo.sh PLAYER DATA [player options...]
#
# The player's output goes to standard error as it comes; the last line is the demo's result.
set -u

if [ $# -lt 2 ]; then
  echo "usage: demo/run_demo.sh PLAYER DATA [player options...]" >&2
  exit 2
fi
player=$1
data=$2
shift 2

nginx=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$nginx" ]; then
  echo "demo: nginx is not installed (tools/setup.sh installs it)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/demo-update.XXXXXX")
server_pid=
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    echo "demo: update server stopped" >&2
  fi
  server_pid=
  rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The packaged version: the server's latest is the same, so there is nothing to download.
version_name=1.0.0
version_code=100

mkdir -p "$work/served" "$work/temp"
# The analytics uploads go to the same server (their reply is not read).
printf '{}' > "$work/served/upload_log_interface"

accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A free port: one nothing answers on and nginx can bind (another program may take it between the
# look and the bind, so a failed start tries the next one).
port=
for try in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  accepts "$candidate" && continue
  cat > "$work/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log info;
events { worker_connections 64; }
http {
  default_type application/json;
  access_log $work/access.log;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  server {
    listen 127.0.0.1:$candidate;
    server_name localhost;
    location / { root $work/served; }
  }
}
EOF
  printf '{"data_dict":"{\\"log_ip\\":\\"127.0.0.1:%d\\"}"}' "$candidate" > "$work/served/query_login_server"
  printf '{"new_app_version":"%s","new_app_version_code":%d,"lastest_version":"%s","lastest_version_code":%d,"app_download_url":"","update_client_res_url":"http://127.0.0.1:%d/","res_info":[]}' \
    "$version_name" "$version_code" "$version_name" "$version_code" "$candidate" > "$work/served/get_app_update_config"
  "$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/error.log" > "$work/nginx.out" 2>&1 &
  server_pid=$!
  for wait in $(seq 1 50); do
    if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
    if accepts "$candidate"; then port=$candidate; break; fi
    sleep 0.1
  done
  [ -n "$port" ] && break
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
done
if [ -z "$port" ]; then
  echo "demo: the update server did not start" >&2
  cat "$work/error.log" >&2 2>/dev/null
  exit 1
fi
echo "demo: update server on 127.0.0.1:$port (latest version $version_name, code $version_code)" >&2

log="$work/player.log"
"$player" --data "$data" --update-server "127.0.0.1:$port" "$@" 2>&1 | tee "$log" >&2
status=${PIPESTATUS[0]}
requests=$(grep -c . "$work/access.log" 2>/dev/null || echo 0)
echo "demo: the update server answered $requests requests" >&2
result=$(grep -a "demo result:" "$log" | tail -n 1 | sed 's/^\[[A-Za-z]*\] //')
stop_server
if [ "$status" -ne 0 ]; then
  echo "demo: the player exited with $status" >&2
  exit "$status"
fi
if [ -z "$result" ]; then
  echo "demo: no result line" >&2
  exit 1
fi
echo "$result" >&2
