#!/usr/bin/env bash
# scripts/demo.sh as a newcomer meets it.
#
#   demo_test.sh folders   <path of demo.sh> <build folder>
#       a folder of the user's given as the site folder is refused before the set-up and
#       the build (stand-ins for cmake, apt-get and sudo record any call) and nothing of
#       it is removed
#   demo_test.sh interrupt <path of demo.sh> <build folder>
#       the offscreen demo, on the programs already built, interrupted during the run
#       (SIGINT to its process group, SIGTERM to the script): it ends at once, says so,
#       stops the site and leaves no process behind
set -euo pipefail
mode=$1
demo=$(realpath "$2")
build=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/demo-test.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# A listing of a tree with the checksum of each file, to compare before and after.
tree_state() { (cd "$1" && find . -printf '%p %y %s\n' | sort && find . -type f -exec md5sum {} + | sort); }

folders() {
  local bin=$work/bin
  mkdir -p "$bin"
  for cmd in cmake apt-get sudo; do
    printf '#!/usr/bin/env bash\necho %s >>"%s"\nexit 1\n' "$cmd" "$work/calls" >"$bin/$cmd"
    chmod +x "$bin/$cmd"
  done
  printf '#!/usr/bin/env bash\necho "install ok installed"\n' >"$bin/dpkg-query"
  chmod +x "$bin/dpkg-query"

  local caller=$work/caller
  mkdir -p "$caller/mine/sub" "$caller/other"
  echo "my notes" >"$caller/mine/notes.txt"
  echo "my data" >"$caller/mine/sub/data.bin"
  echo "a file" >"$caller/plain-file"
  mkdir -p "$caller/linked-mark"
  echo "kept" >"$caller/linked-mark/kept.txt"
  ln -s "$caller/mine/notes.txt" "$caller/linked-mark/.kit-demo-site"

  # site folder as typed | the folder meant | current folder of the call
  while IFS='|' read -r given meant cwd; do
    local before after out rc=0
    : >"$work/calls"
    before=$(tree_state "$caller")
    out=$(cd "$cwd" && PATH="$bin:$PATH" KIT_BUILD_DIR="$work/build" bash "$demo" "$given" 2>&1) || rc=$?
    after=$(tree_state "$caller")
    [ $rc -ne 0 ] || fail "$given: exit code 0"
    [[ "$out" == *"$meant"* ]] || fail "$given: the message does not name $meant: $out"
    [ "$before" = "$after" ] || fail "$given: the user's folder changed"
    [ ! -s "$work/calls" ] || fail "$given: not refused before the set-up and the build: $(tr '\n' ' ' <"$work/calls")"
  done <<CASES
$caller/mine|$caller/mine|$work
mine|$caller/mine|$caller
../mine/sub|$caller/mine/sub|$caller/other
$caller/plain-file|$caller/plain-file|$work
$caller/linked-mark|$caller/linked-mark|$work
CASES
}

# Whether a process still runs with the site folder in its command line, its current
# folder or its environment.
site_processes() {
  local p found=
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" != $$ ] || continue
    if tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -qF "$1" ||
      [[ "$(readlink "$p/cwd" 2>/dev/null)" == "$1"* ]] ||
      tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qF "$1"; then
      found+="${p#/proc/}: $(tr '\0' ' ' 2>/dev/null <"$p/cmdline") "
    fi
  done
  printf '%s' "$found"
}

interrupt() {
  local site=$work/site
  # signal | whom it is sent to
  while read -r sig whom; do
    local out=$work/out.$sig rc=0 pid
    if [ -d "$site" ]; then echo "left from before" >"$site/stale-file"; fi
    # A session and a process group of its own, so that the group is the demo's alone, with
    # SIGINT handled as in a terminal (a background job starts with it ignored).
    env -u DISPLAY KIT_BUILD_DIR="$build" KIT_DEMO_NO_BUILD=1 setsid /usr/bin/python3 -c \
      'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp("bash", ["bash"] + sys.argv[1:])' \
      "$demo" "$site" >"$out" 2>&1 &
    pid=$!
    # The driver's wait in step 1 (a deadline only in case it never comes).
    local seen=
    for _ in $(seq 1200); do
      if grep -q "On attend maintenant 35 secondes" "$out"; then seen=1; break; fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.25
    done
    if [ -z "$seen" ]; then
      fail "$sig: the run never reached the wait of step 1: $(tail -20 "$out")"
      kill -KILL -- "-$pid" 2>/dev/null || true
      wait "$pid" || true
      continue
    fi
    [ ! -e "$site/stale-file" ] || fail "$sig: the demo's former site was not made afresh"
    if [ "$whom" = group ]; then kill "-$sig" -- "-$pid"; else kill "-$sig" "$pid"; fi
    local ended=
    for _ in $(seq 240); do
      kill -0 "$pid" 2>/dev/null || { ended=1; break; }
      sleep 0.25
    done
    if [ -z "$ended" ]; then
      fail "$sig: the demo did not end"
      kill -KILL -- "-$pid" 2>/dev/null || true
    fi
    wait "$pid" || rc=$?
    [ $rc -ne 0 ] || fail "$sig: exit code 0"
    grep -q "interrupted" "$out" || fail "$sig: no line says it was interrupted"
    ! grep -q "report mails received" "$out" || fail "$sig: a mail count was printed"
    ! grep -q "picture of the window" "$out" || fail "$sig: a picture line was printed"
    ! grep -q "Désinstallation FB 1.5" "$out" || fail "$sig: the run went on after the interruption"
    "$build/sim/kit-sim" status "$site" >/dev/null && fail "$sig: the site still runs"
    local left
    left=$(site_processes "$site")
    [ -z "$left" ] || fail "$sig: processes left running: $left"
    [ $failures -eq 0 ] || { echo "--- demo output ($sig)"; cat "$out"; }
  done <<'CASES'
INT group
TERM script
CASES
}

"$mode"
[ $failures -eq 0 ] && echo "demo.sh ($mode): all cases passed"
exit $failures
