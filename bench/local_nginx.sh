# Sourced by the load benchmarks: starts nginx (one worker, keep-alive, `return 200 "ok";`) on a free
# loopback port with its files under $work, sets $url and $nginx_pid, and stops it on exit.
# Expects $work to be set. A caller may set $scheme (http or https), $listen_options (e.g. " ssl http2")
# and $http_settings (more lines of the http block, such as the certificate) before sourcing. A caller that needs more servers in the same nginx defines a function
# nginx_more_servers before sourcing: it prints more of the http block and may use $port, $work and
# free_port.

nginx_pid=""
stop_nginx() {
  if [[ -n $nginx_pid ]]; then
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  fi
  rm -rf "$work"
}
trap stop_nginx EXIT

# A free port on the loopback address: bind to port 0 and read what the kernel chose.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
url="${scheme:-http}://127.0.0.1:$port/"

mkdir -p "$work/logs"
more_servers=""
if declare -F nginx_more_servers >/dev/null; then more_servers=$(nginx_more_servers); fi
cat >"$work/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log crit;
events { worker_connections 8192; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  keepalive_timeout 65;
  keepalive_requests 10000000;
  ${http_settings-}
  server {
    listen 127.0.0.1:$port${listen_options-};
    location / { return 200 "ok"; }
  }
$more_servers
}
EOF
# NGINX_CPUS (a taskset list, e.g. 0) pins nginx to those processors; taskset becomes nginx, so $! is its.
${NGINX_CPUS:+taskset -c "$NGINX_CPUS"} nginx -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -ksf -o /dev/null "$url" && break
  sleep 0.1
done
curl -ksf -o /dev/null "$url" || { echo "nginx did not start" >&2; exit 1; }

