# Sourced by the telnet tests: listening PORT is true once something listens
# on 127.0.0.1:PORT (it waits up to 5 seconds).
listening() {
  local hex i
  hex=$(printf '0100007F:%04X' "$1")
  for ((i = 0; i < 100; i++)); do
    grep -q "^ *[0-9]*: $hex 00000000:0000 0A" /proc/net/tcp && return 0
    sleep 0.05
  done
  return 1
}
