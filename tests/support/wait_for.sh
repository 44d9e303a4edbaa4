# Sourced by the scripted tests: wait_for SECONDS COMMAND [ARGS...] runs
# COMMAND every 50 ms until it succeeds, and is false once SECONDS have
# passed without it. A test waits for what it needs to see, not for a fixed
# time that is too long on a quiet machine and too short on a busy one.
wait_for() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
