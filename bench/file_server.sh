# Sourced by the benchmarks that need a static file server on 127.0.0.1: `serve_files DIR LOG` starts
# python3's http.server on a free port over DIR, sets $server to its process id (for the caller's cleanup)
# and $port to the port it listens on, and stops the benchmark when it does not start.
serve_files() {
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$1" > "$2" 2>&1 &
  server=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$2" | head -n 1)
    [[ -n $port ]] && break
    sleep 0.1
  done
  [[ -n $port ]] || { echo "the file server did not start" >&2; cat "$2" >&2; exit 1; }
}
