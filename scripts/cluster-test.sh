#!/bin/bash
# A board across two machines, built on this one: three network namespaces
# (a file server and two node machines, on a bridge of their own), GlusterFS
# serving one volume from the server and mounted through FUSE on each node
# machine, the BBS directory on that volume. N nodes a machine log on at
# once, M rounds of:
#   1. every node logs on a caller never seen before (half of them with a
#      name of their own, half with a name another node, on either machine,
#      uses at the same moment): the record is made, once;
#   2. every node saves a style in the configure menu for its caller;
#   3. every node logs on the caller that the node of the same number on the
#      OTHER machine has just configured, and must play the style saved
#      there.
# Before each run the BBS writes the caller into SXDOOR.<node> through the
# other machine's mount (a new file renamed over the old one), as a sysop's
# tool on another machine would. Checked: every door ends with 0 and no
# runtime error, every logon plays the style last saved, every SXDOOR is one
# whole record of its caller, and PelzoLog.Dat is whole records with every
# name in it exactly once, with its last style. The same run on a local disk
# comes first; both print the time a logon takes.
#
# Usage: scripts/cluster-test.sh [-n NODES] [-r ROUNDS] [-s SETTINGS] [-b BUILD_DIR]
#   SETTINGS: documented  the volume's caches off (stat-prefetch, quick-read,
#                         write-behind, open-behind) and the mounts' attribute,
#                         entry and negative timeouts 0 (the README's)
#             caches-off  the caches off, the mounts' default timeouts
#             defaults    GlusterFS as installed
# Needs root, /dev/fuse and network namespaces; installs glusterfs-server,
# glusterfs-client and iproute2 when missing. Prints "cluster-test: SKIP: why"
# and ends with 0 where the machine cannot run it. Removes everything it
# made (mounts, daemons, namespaces, files) at every end.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nodes=8 rounds=20 settings=documented build="$root/build"
while getopts "n:r:s:b:" opt; do
  case $opt in
    n) nodes=$OPTARG ;;
    r) rounds=$OPTARG ;;
    s) settings=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '/^# Usage/,/^# made/p' "$0" >&2; exit 2 ;;
  esac
done
case $settings in documented | caches-off | defaults) ;; *) echo "cluster-test: unknown settings $settings" >&2; exit 2 ;; esac
[[ $nodes =~ ^[1-9][0-9]*$ && $rounds =~ ^[1-9][0-9]*$ && $((2 * nodes)) -le 255 ]] ||
  { echo "cluster-test: NODES must be 1 to 127 and ROUNDS at least 1" >&2; exit 2; }
# shellcheck source=../tests/support/wait_for.sh
source "$root/tests/support/wait_for.sh"

skip() { echo "cluster-test: SKIP: $*"; exit 0; }
say() { echo "cluster-test: $*"; }
[ "$(id -u)" = 0 ] || skip "needs root (network namespaces, FUSE mounts)"
[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
door="$build/pelzolog" tool="$build/dropfile"
[ -x "$door" ] && [ -x "$tool" ] || { echo "cluster-test: FAIL: build pelzolog and dropfile first ($build)"; exit 1; }

need=()
for c in glusterd:glusterfs-server glusterfs:glusterfs-client ip:iproute2 nsenter:util-linux unshare:util-linux; do
  command -v "${c%%:*}" >/dev/null || need+=("${c##*:}")
done
if ((${#need[@]})); then
  say "installing ${need[*]}"
  if ! { DEBIAN_FRONTEND=noninteractive apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"; } \
    >/tmp/pelzo-cluster-apt.log 2>&1; then
    skip "could not install ${need[*]} (see /tmp/pelzo-cluster-apt.log)"
  fi
  rm -f /tmp/pelzo-cluster-apt.log
fi

work=$(mktemp -d /tmp/pelzo-cluster.XXXXXX)
tag="pz$$"  # namespace and interface names of this run (at most 15 characters)
net=10.231.$(($$ % 200 + 20))
server=$net.1
glusterd_pid= mounts=() client_pids=() door_pids=()

cleanup() {
  local p m
  for p in "${door_pids[@]}"; do
    kill -9 $(pgrep -P "$p") "$p" 2>/dev/null  # the door, then the shell that started it
  done
  for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null; done
  for p in "${client_pids[@]}"; do kill "$p" 2>/dev/null; done
  if [ -n "$glusterd_pid" ]; then
    # The brick daemon was started by glusterd; its pid file lives in
    # glusterd's own /run.
    for p in $(nsenter -t "$glusterd_pid" -m sh -c 'cat /run/gluster/vols/*/*.pid' 2>/dev/null); do
      kill "$p" 2>/dev/null
    done
    kill "$glusterd_pid" 2>/dev/null
  fi
  for p in "${client_pids[@]}" $glusterd_pid; do
    wait_for 10 eval "! kill -0 $p 2>/dev/null" || kill -9 "$p" 2>/dev/null
  done
  for n in srv m1 m2; do ip netns del "$tag-$n" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
fail() { echo "cluster-test: FAIL: $*"; exit 1; }
# A step of building the two machines that this machine does not allow (a
# sandbox without veth pairs, FUSE mounts that are refused, a glusterd that
# cannot run here): nothing of the door was tried, so the run says so and
# skips rather than failing. What the door does on the volume is checked by
# fail.
cannot() { skip "this machine does not allow it: $*"; }

# ---- the machines ---------------------------------------------------------
ip netns add "$tag-srv" 2>/dev/null || skip "cannot make network namespaces here"
ip netns add "$tag-m1" && ip netns add "$tag-m2" || cannot "network namespaces"
ip -n "$tag-srv" link add br0 type bridge && ip -n "$tag-srv" link set br0 up &&
  ip -n "$tag-srv" addr add "$server/24" dev br0 && ip -n "$tag-srv" link set lo up || cannot "the server's bridge"
for i in 1 2; do
  ip link add "$tag-m$i" type veth peer name "$tag-m${i}s" &&
    ip link set "$tag-m$i" netns "$tag-m$i" && ip link set "$tag-m${i}s" netns "$tag-srv" &&
    ip -n "$tag-srv" link set "$tag-m${i}s" master br0 up &&
    ip -n "$tag-m$i" addr add "$net.$((i + 1))/24" dev "$tag-m$i" &&
    ip -n "$tag-m$i" link set "$tag-m$i" up && ip -n "$tag-m$i" link set lo up || cannot "machine $i's link"
done

# glusterd in the server's namespace, with a /run, a state and a log
# directory of its own (private mounts), so nothing of the host's is used.
mkdir -p "$work/brick" "$work/log" "$work/a" "$work/b" "$work/local" "$work/res"
cat >"$work/server.sh" <<'EOF'
mount --make-rprivate / && mount -t tmpfs pelzo-run /run && mkdir -p /run/gluster &&
  mount -t tmpfs pelzo-lib /var/lib/glusterd && mount -t tmpfs pelzo-log /var/log/glusterfs || exit 1
exec glusterd -N -l /var/log/glusterfs/glusterd.log
EOF
mkdir -p /var/lib/glusterd /var/log/glusterfs
ip netns exec "$tag-srv" unshare -m sh "$work/server.sh" >"$work/log/server.out" 2>&1 &
glusterd_pid=$!
gl() { nsenter -t "$glusterd_pid" -m -n gluster --mode=script "$@"; }
wait_for 30 eval 'gl pool list >/dev/null 2>&1' || cannot "glusterd did not come up: $(cat "$work/log/server.out")"
gl volume create pelzo "$server:$work/brick" force >/dev/null || cannot "volume create"
if [ "$settings" != defaults ]; then
  for o in stat-prefetch quick-read write-behind open-behind; do
    gl volume set pelzo "performance.$o" off >/dev/null || cannot "volume set performance.$o off"
  done
fi
gl volume start pelzo >/dev/null || cannot "volume start"
mount_opts=()
[ "$settings" = documented ] && mount_opts=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0)
for m in a b; do
  i=$([ $m = a ] && echo 1 || echo 2)
  nsenter --net="/run/netns/$tag-m$i" glusterfs --volfile-server="$server" --volfile-id=pelzo "${mount_opts[@]}" \
    --log-file="$work/log/client-$m.log" --pid-file="$work/log/client-$m.pid" "$work/$m" || cannot "mount on machine $i"
  mounts+=("$work/$m")
  wait_for 20 eval "[ -s '$work/log/client-$m.pid' ] && mountpoint -q '$work/$m'" || cannot "machine $i's mount"
  client_pids+=("$(cat "$work/log/client-$m.pid")")
done
[ "$(stat -f -c %T "$work/a")" = fuseblk ] || [ "$(stat -f -c %t "$work/a")" = 65735546 ] || cannot "machine 1 has no FUSE mount"

# ---- the board --------------------------------------------------------------
styles=(- Normal Shortened Quick)
lay_board() {  # MOUNT: the BBS on it, every node's drop files
  local b="$1/bbs" n
  mkdir -p "$b/drop" || return 1
  printf 'NORMAL.SCR\r\nSHORT.SCR\r\nQUICK.SCR\r\n' >"$b/PelzoLog.Cnf"
  for n in 1 2 3; do printf 'Played %s\r\n' "${styles[$n]}" >"$b/$(echo NORMAL SHORT QUICK | cut -d' ' -f$n).SCR"; done
  for ((n = 1; n <= 2 * nodes; n++)); do
    "$tool" create "$b/CONFIG.$n" 'DropDir=C:\BBS\DROP' 'CaptureDir=C:\BBS' ComPort=1 >/dev/null &&
      "$tool" create "$b/drop/SXDOOR.$n" UserName=nobody SecondsLeft=3600 ScreenLines=50 TerminalType=ANS \
        LocalSession=0 ConnectSpeed=38400 >/dev/null || return 1
  done
}

# One door on node NODE of machine (mount) HERE, the caller NAME written into
# its SXDOOR through THERE first; KEYS typed once the configure menu is up.
# Leaves RES.rc, RES.out, RES.err and RES.ms.
run_door() {
  local here=$1 there=$2 node=$3 mode=$4 name=$5 keys=$6 res=$7 start end pid
  "$tool" set "$there/bbs/drop/SXDOOR.$node" "UserName=$name" >/dev/null 2>"$res.err" || { echo 90 >"$res.rc"; return; }
  start=$(date +%s%N)
  if [ -z "$keys" ]; then
    (cd "$here/bbs" && exec env -i PATH=/usr/bin:/bin DRIVE_C="$here" SYSTEM='C:\BBS' COM1=stdio \
      "$door" "$node" "$mode" </dev/null >"$res.out" 2>"$res.err")
    echo $? >"$res.rc"
  else
    mkfifo "$res.in"
    (cd "$here/bbs" && exec env -i PATH=/usr/bin:/bin DRIVE_C="$here" SYSTEM='C:\BBS' COM1=stdio \
      "$door" "$node" "$mode" <"$res.in" >"$res.out" 2>"$res.err") &
    pid=$!
    exec {typing}>"$res.in"
    if wait_for 30 grep -qs "to quit" "$res.out"; then printf '%s\r' "$keys" >&$typing; fi
    wait "$pid"
    echo $? >"$res.rc"
    exec {typing}>&-
    rm -f "$res.in"
  fi
  end=$(date +%s%N)
  echo $(((end - start) / 1000000)) >"$res.ms"
}

# Every door of a phase at once; then each must have ended with 0 and no
# runtime error.
declare -A expect_style=()
phase() {  # LABEL A B KIND ROUND
  local label=$1 A=$2 B=$3 kind=$4 r=$5 m k node here there name keys style pids=() res
  for m in 1 2; do
    for ((k = 1; k <= nodes; k++)); do
      node=$(((m - 1) * nodes + k))
      here=$([ $m = 1 ] && echo "$A" || echo "$B") there=$([ $m = 1 ] && echo "$B" || echo "$A")
      keys= mode=0
      case $kind in
        new) if ((k % 2)); then name="New $r.$m.$k"; else name="Shared $r.$(((k / 2) % 2))"; fi ;;
        save)
          mode=1
          if ((k % 2)); then name="Caller $m.$k"; style=$(((r + m + k) % 3 + 1))
          else name="Shared $r.$(((k / 2) % 2))"; style=$(((r + (k / 2) % 2) % 3 + 1)); fi
          # Nodes that share a name save the same style, so the last save is
          # known whichever comes last.
          keys=$style
          echo "$style" >"$work/res/$label.$r.$kind.$node.style" ;;
        check)
          # The caller the other machine's node of this number configured.
          if ((k % 2)); then name="Caller $((3 - m)).$k"; else name="Shared $r.$(((k / 2) % 2))"; fi ;;
      esac
      res="$work/res/$label.$r.$kind.$node"
      echo "$name" >"$res.name"
      run_door "$here" "$there" "$node" "$mode" "$name" "$keys" "$res" &
      pids+=($!)
    done
  done
  door_pids=("${pids[@]}")
  wait "${pids[@]}"
  door_pids=()
  for ((node = 1; node <= 2 * nodes; node++)); do
    res="$work/res/$label.$r.$kind.$node"
    name=$(cat "$res.name")
    [ "$(cat "$res.rc")" = 0 ] || fail "$label round $r, $kind, node $node ($name): exit $(cat "$res.rc"): $(cat "$res.err")"
    ! grep -q "Runtime error" "$res.err" || fail "$label round $r, $kind, node $node: $(cat "$res.err")"
    case $kind in
      new) [ -n "${expect_style[$name]+x}" ] || expect_style[$name]=4 ;;
      save) grep -q Saving "$res.out" || fail "$label round $r: node $node did not save: $(cat "$res.out")"
        expect_style[$name]=$(cat "$res.style") ;;
      check)
        want=${styles[${expect_style[$name]}]}
        grep -q "Played $want" "$res.out" ||
          fail "$label round $r: node $node played $(grep -o 'Played [A-Za-z]*' "$res.out" || echo nothing) for $name, saved $want"
        echo "$(cat "$res.ms")" >>"$work/res/$label.logon-ms" ;;
    esac
    # The drop file, as each machine sees it: one whole record of its caller.
    for m in "$A" "$B"; do
      [ "$(stat -c %s "$m/bbs/drop/SXDOOR.$node")" = 1453 ] || fail "$label: SXDOOR.$node is not one record"
      "$tool" show "$m/bbs/drop/SXDOOR.$node" | grep -qxF "UserName=$name" ||
        fail "$label: SXDOOR.$node does not hold $name"
    done
  done
}

# PelzoLog.Dat: whole records, every name once, each with its last style.
check_records() {  # LABEL FILE
  local label=$1 file=$2 size name style count=0
  size=$(stat -c %s "$file") || fail "$label: no PelzoLog.Dat"
  ((size % 32 == 0)) || fail "$label: PelzoLog.Dat is $size bytes, not whole records"
  declare -A seen=()
  while read -r -a b; do
    ((${#b[@]} == 32)) || continue
    name=$(for ((i = 1; i <= b[0] && i <= 30; i++)); do printf "\\$(printf %03o "${b[i]}")"; done)
    name=$(printf '%b' "$name")
    style=${b[31]}
    [ -z "${seen[$name]+x}" ] || fail "$label: $name is stored twice"
    seen[$name]=1
    [ -n "${expect_style[$name]+x}" ] || fail "$label: a record of $name, who never called"
    [ "$style" = "${expect_style[$name]}" ] || fail "$label: $name has style $style, last saved ${expect_style[$name]}"
    count=$((count + 1))
  done < <(od -An -v -tu1 -w32 "$file")
  for name in "${!expect_style[@]}"; do
    [ -n "${seen[$name]+x}" ] || fail "$label: $name was lost"
  done
  say "$label: $count records, each once, 32-byte aligned, each with its last style"
}

workload() {  # LABEL MOUNT_A MOUNT_B
  local label=$1 A=$2 B=$3 r total=0 n=0 ms
  expect_style=()
  lay_board "$A" || fail "$label: laying out the board"
  for ((r = 0; r < rounds; r++)); do
    phase "$label" "$A" "$B" new "$r"
    phase "$label" "$A" "$B" save "$r"
    phase "$label" "$A" "$B" check "$r"
  done
  check_records "$label" "$B/bbs/drop/PelzoLog.Dat"
  while read -r ms; do total=$((total + ms)); n=$((n + 1)); done <"$work/res/$label.logon-ms"
  echo "$label $((total / n)) $n" >>"$work/res/times"
}

say "$((2 * nodes)) nodes ($nodes a machine) x $rounds rounds, GlusterFS settings: $settings"
workload local "$work/local" "$work/local"
workload shared "$work/a" "$work/b"
read -r _ local_ms logons < <(grep '^local ' "$work/res/times")
read -r _ shared_ms _ < <(grep '^shared ' "$work/res/times")
say "a logon (door start to end, $nodes+$nodes at once, $logons logons): local disk ${local_ms} ms, shared volume ${shared_ms} ms"
say "PASS: 0 lost, 0 duplicated, 0 failed starts"
