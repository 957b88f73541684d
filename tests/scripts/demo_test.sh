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
#   demo_test.sh display <path of demo.sh> <build folder>
#       with a display: the window opens on a ticked plan, and what the demo says about
#       the report mail holds
#   demo_test.sh output <path of demo.sh> <build folder>
#       the whole offscreen demo, on the programs already built: each line of the log it
#       prints is whole, the output of the programs the run starts stands on lines of its
#       own, and Qt has no runtime folder to warn about
set -euo pipefail
mode=$1
demo=$(realpath "$2")
build=$(realpath "$3")
work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/demo-test.XXXXXX")")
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

# The processes that still run with the site folder in their command line or their
# environment (the site's programs have it as WINHOST_PREFIX), with their command lines.
site_processes() {
  local pid
  for pid in $(grep -lsF -- "$1" /proc/[0-9]*/cmdline /proc/[0-9]*/environ | sed -n 's#^/proc/\([0-9]*\)/.*#\1#p' | sort -u); do
    if [ -d "/proc/$pid" ]; then printf '%s: %s; ' "$pid" "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"; fi
  done
}

# Starts the demo on the built programs in a session and a process group of its own (the
# group is the demo's alone), with SIGINT handled as in a terminal (a background job
# starts with it ignored): demo_pid. Extra arguments are NAME=value settings.
start_demo() {
  local site=$1 out=$2
  shift 2
  env -u DISPLAY KIT_BUILD_DIR="$build" KIT_DEMO_NO_BUILD=1 "$@" setsid /usr/bin/python3 -c \
    'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execvp("bash", ["bash"] + sys.argv[1:])' \
    "$demo" "$site" >"$out" 2>&1 &
  demo_pid=$!
}

# Waits until the demo's output holds a line (a deadline only in case it never comes).
wait_for_line() {
  local out=$1 text=$2
  for _ in $(seq 1200); do
    grep -qF "$text" "$out" && return 0
    kill -0 "$demo_pid" 2>/dev/null || return 1
    sleep 0.25
  done
  return 1
}

# Ends a demo that went wrong, and the site it made.
abandon_demo() {
  kill -KILL -- "-$demo_pid" 2>/dev/null || true
  wait "$demo_pid" || true
  "$build/sim/kit-sim" down "$1" >/dev/null 2>&1 || true
}

# Sends a signal to the demo (its group, or the script alone) and waits for its end:
# demo_rc. The site (third argument) is stopped when the demo does not end.
signal_demo() {
  local sig=$1 whom=$2 ended=
  if [ "$whom" = group ]; then kill "-$sig" -- "-$demo_pid"; else kill "-$sig" "$demo_pid"; fi
  for _ in $(seq 240); do
    kill -0 "$demo_pid" 2>/dev/null || { ended=1; break; }
    sleep 0.25
  done
  if [ -z "$ended" ]; then
    fail "$sig: the demo did not end"
    kill -KILL -- "-$demo_pid" 2>/dev/null || true
  fi
  demo_rc=0
  wait "$demo_pid" || demo_rc=$?
  [ -n "$ended" ] || "$build/sim/kit-sim" down "$3" >/dev/null 2>&1 || true
}

# After an interruption: a line says so, the site and every process of it are stopped.
check_interrupted() {
  local label=$1 site=$2 out=$3
  [ "$demo_rc" -ne 0 ] || fail "$label: exit code 0"
  grep -q "interrupted" "$out" || fail "$label: no line says it was interrupted"
  ! grep -q "report mails received" "$out" || fail "$label: a mail count was printed"
  ! grep -q "picture of the window" "$out" || fail "$label: a picture line was printed"
  "$build/sim/kit-sim" status "$site" >/dev/null && fail "$label: the site still runs"
  local left
  left=$(site_processes "$site")
  [ -z "$left" ] || fail "$label: processes left running: $left"
}

interrupt() {
  local site=$work/site
  # signal | whom it is sent to
  while read -r sig whom; do
    local out=$work/out.$sig before=$failures
    if [ -d "$site" ]; then echo "left from before" >"$site/stale-file"; fi
    start_demo "$site" "$out"
    if ! wait_for_line "$out" "On attend maintenant 35 secondes"; then
      fail "$sig: the run never reached the wait of step 1: $(tail -20 "$out")"
      abandon_demo "$site"
      continue
    fi
    [ ! -e "$site/stale-file" ] || fail "$sig: the demo's former site was not made afresh"
    signal_demo "$sig" "$whom" "$site"
    check_interrupted "$sig" "$site" "$out"
    ! grep -q "Désinstallation FB 1.5" "$out" || fail "$sig: the run went on after the interruption"
    [ $failures -eq "$before" ] || { echo "--- demo output ($sig)"; cat "$out"; }
  done <<'CASES'
INT group
TERM script
CASES
}

# With a display (the window on Qt's offscreen platform here): the plan is ticked, and the
# line about the report mail is true, whether port 25 could be had or not.
display() {
  local site=$work/display-site out=$work/out.display
  start_demo "$site" "$out" DISPLAY=:99 QT_QPA_PLATFORM=offscreen
  if ! wait_for_line "$out" "the report mail goes to 127.0.0.1, port 25"; then
    fail "display: no line about the report mail before the window: $(tail -20 "$out")"
    abandon_demo "$site"
    return
  fi
  local ini port
  ini=$(iconv -f CP1252 -t UTF-8 "$site/drive_d/Sites/Kit/Velkarin.ini" | tr -d "\r")
  for line in 'D:\Sites\PACS.win=1' 'D:\Sites\RIS.win=1' 'SMTP=127.0.0.1' 'BackupPath=D:\Sauvegardes'; do
    grep -qxF "$line" <<<"$ini" || fail "display: the plan has no line $line"
  done
  [ "$(grep -c '^127\.0\.0\.1/[0-9]*:D:\\Données\\.*=1$' <<<"$ini")" = 3 ] || fail "display: the databases are not ticked: $ini"
  port=$(sed -n 's/^smtp *127\.0\.0\.1:\([0-9]*\).*/\1/p' "$site/sim-up.txt")
  if grep -q "the site's mail server keeps it in" "$out"; then
    [ "$port" = 25 ] || fail "display: the mail is said to be kept, the site's server is on port $port"
    /usr/bin/python3 -c 'import smtplib; smtplib.SMTP("127.0.0.1", 25, timeout=30).sendmail("a@example.com", ["b@example.com"], "Subject: t\r\n\r\nt\r\n")' ||
      fail "display: no mail server on port 25"
    local kept=
    for _ in $(seq 120); do
      if compgen -G "$site/sim/mails/*.eml" >/dev/null; then kept=1; break; fi
      sleep 0.25
    done
    [ -n "$kept" ] || fail "display: a mail to port 25 did not reach the site's mail server"
  elif grep -q "no report mail will be received" "$out"; then
    [ "$port" != 25 ] || fail "display: no mail is said to be received, the site's server is on port 25"
  else
    fail "display: the line about the report mail says neither"
  fi
  signal_demo TERM script "$site"
  check_interrupted display "$site" "$out"
  [ $failures -eq 0 ] || { echo "--- demo output (display)"; cat "$out"; }
}

# The whole offscreen run, as a newcomer reads it.
output() {
  local site=$work/output-site out=$work/out.output
  start_demo "$site" "$out" XDG_RUNTIME_DIR=  # as a session without one (Qt takes empty as unset)
  demo_rc=0
  wait "$demo_pid" || demo_rc=$?
  [ "$demo_rc" -eq 0 ] || fail "output: exit code $demo_rc"
  grep -qx '== report mails received: 1' "$out" || fail "output: no report mail"
  local log
  log=$(sed -n '/^== no display/,/^== report mails received/p' "$out")
  # A log line begins with its time; one that follows a program's unended line, or a
  # program's line that follows a log line, would stand further on in a line.
  local stamp='[0-9][0-9]:[0-9][0-9]:[0-9][0-9] : '
  local glued
  glued=$(grep -E ".$stamp" <<<"$log" || true)
  [ -z "$glued" ] || fail "output: a log line after other text on its line: $glued"
  ! grep -qx '' <<<"$log" || fail "output: an empty line in the log"
  ! grep -q 'XDG_RUNTIME_DIR' "$out" || fail "output: Qt's warning about XDG_RUNTIME_DIR: $(grep -m1 XDG_RUNTIME_DIR "$out")"
  # whole line (STAMP: a log line's time) | how many times
  while IFS='|' read -r pattern count; do
    pattern=${pattern//STAMP/$stamp}
    [ "$(grep -cE "$pattern" <<<"$log")" = "$count" ] || fail "output: not $count whole line(s) $pattern"
  done <<'CASES'
^STAMP=> Choisir de ne pas générer gds32\.dll$|1
^Firebird 2\.5 installed in C:\\.*\\Firebird_2_5$|1
^STAMP=> Appel de Dunmoral pour DB [^ ]*:D:\\Données\\[^:\\]*\.fdb$|2
^STAMP=> DUNMORAL exécutés$|1
^STAMPAppel de Orsabel pour installer les librairies client \(system32\)$|1
^STAMPVersion OK \(2\.5\.9\.27139\)$|1
CASES
  [ $failures -eq 0 ] || { echo "--- demo output"; cat "$out"; }
}

"$mode"
[ $failures -eq 0 ] && echo "demo.sh ($mode): all cases passed"
exit $failures
