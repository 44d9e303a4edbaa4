# Sourced by the telnet tests: listening PORT is true once something listens
# on 127.0.0.1:PORT (it waits up to 5 seconds).
# shellcheck source=../support/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for.sh"
listening() {
  local hex
  hex=$(printf '0100007F:%04X' "$1")
  wait_for 5 grep -q "^ *[0-9]*: $hex 00000000:0000 0A" /proc/net/tcp
}

# listen_on_free_port FUNCTION: runs FUNCTION PORT in the background on random
# ports until something listens on one; then port and listener_pid are set.
# False after ten ports that did not come up.
listen_on_free_port() {
  local try
  for ((try = 0; try < 10; try++)); do
    port=$((20000 + (RANDOM % 30000)))
    "$1" "$port" &
    listener_pid=$!
    listening "$port" && return 0
    wait "$listener_pid" 2>/dev/null
  done
  listener_pid=
  return 1
}
