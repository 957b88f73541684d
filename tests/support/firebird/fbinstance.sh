#!/bin/bash
# A private Firebird 3 server instance kept entirely under one root folder.
#
#   fbinstance.sh create <root> [--port N] [--sysdba-password P]
#   fbinstance.sh start  <root>
#   fbinstance.sh stop   <root>
#   fbinstance.sh status <root>        prints "running" (exit 0) or "stopped" (exit 3)
#
# The root holds everything of the instance: firebird.conf (port, loopback binding,
# authentication, user managers), databases.conf, plugins.conf, firebird.msg, the
# security database security3.fdb, intl/ (fbintl.conf and the library), plugins/, UDF/,
# lock/ (the lock folder), tmp/, firebird.log, firebird.pid and server.out.
# The server runs in the background with FIREBIRD=<root>; stop ends it by its pid.
# Every command can be repeated: create on an existing root rewrites the configuration
# (keeping the port unless --port is given) and keeps the security database, changing
# SYSDBA's password when --sysdba-password is given; start on a running instance and
# stop on a stopped one do nothing. The SYSDBA password can also come from the
# environment variable FBINSTANCE_SYSDBA_PASSWORD, which keeps it off the command line.
# A new security database is copied from a template kept in the cache folder
# (FBINSTANCE_CACHE, default ~/.cache/kit-fbinstance), made on first use.
set -euo pipefail

PKG=/usr/lib/x86_64-linux-gnu/firebird/3.0
SERVER=/usr/sbin/firebird
ISQL=/usr/bin/isql-fb
SVCMGR=/usr/bin/fbsvcmgr
START_WAIT_TENTHS=${FBINSTANCE_START_WAIT_TENTHS:-300}
# A fresh security database (no user password set yet) kept to copy from.
TEMPLATE=${FBINSTANCE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kit-fbinstance}/security3-template.fdb

die() { echo "fbinstance: $*" >&2; exit 1; }

usage() { die "usage: fbinstance.sh create|start|stop|status <root> [--port N] [--sysdba-password P]"; }

[ $# -ge 2 ] || usage
cmd=$1
root=$2
shift 2
port=""
password="${FBINSTANCE_SYSDBA_PASSWORD:-}"
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
    --sysdba-password) [ $# -ge 2 ] || usage; password=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$port" ] && { [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -gt 0 ] && [ "$port" -lt 65536 ] || die "bad port: $port"; }
case "$root" in /*) ;; *) root="$(pwd)/$root" ;; esac
root="${root%/}"
case "$root" in *\'*|*\"*) die "a root folder with a quote in its name is not supported: $root" ;; esac

pidfile="$root/firebird.pid"

# A process that has ended is gone, even while its parent has not reaped it yet: the
# server is nobody's child once its start script is done, and the process that inherits
# it may take a while to collect it.
alive() {
  local stat
  kill -0 "$1" 2>/dev/null || return 1
  read -r stat <"/proc/$1/stat" 2>/dev/null || return 1
  stat=${stat##*) }
  case "${stat%% *}" in Z | X) return 1 ;; esac
}

is_running() {
  [ -f "$pidfile" ] || return 1
  local pid
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  alive "$pid" || return 1
  # The pid must still be a Firebird server of this root, not a recycled number.
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "FIREBIRD=$root"
}

configured_port() {
  sed -n 's/^[[:space:]]*RemoteServicePort[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' "$root/firebird.conf" 2>/dev/null | head -n1
}

instance_env() {
  export FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp"
  export ISC_USER="" ISC_PASSWORD=""
}

sql_literal() { printf "'%s'" "${1//\'/\'\'}"; }

create() {
  if is_running; then die "the instance in $root is running; stop it first"; fi
  [ -n "$port" ] || port=$(configured_port)
  [ -n "$port" ] || port=3050
  mkdir -p "$root"/{intl,plugins,UDF,lock,tmp,bin}
  cp -f "$PKG/firebird.msg" "$root/firebird.msg"
  # intl: a real folder with the module list and the library ($(root)/intl/fbintl).
  cat /etc/firebird/3.0/fbintl.conf >"$root/intl/fbintl.conf"
  cp -f "$PKG/intl/libfbintl.so" "$root/intl/libfbintl.so"
  for f in "$PKG"/plugins/*; do ln -sfn "$f" "$root/plugins/$(basename "$f")"; done
  for f in "$PKG"/UDF/*; do [ -e "$root/UDF/$(basename "$f")" ] || cp "$f" "$root/UDF/"; done
  cat "$PKG/plugins.conf" >"$root/plugins.conf"
  [ -f "$root/databases.conf" ] || printf '# Aliases of this instance\nsecurity.db = %s/security3.fdb\n' "$root" >"$root/databases.conf"
  cat >"$root/firebird.conf" <<CONF
# Private test instance; every path lies under this root.
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
ServerMode = Super
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
WireCrypt = Enabled
SecurityDatabase = $root/security3.fdb
TempDirectories = $root/tmp
UdfAccess = Restrict UDF
DatabaseAccess = Full
GuardianOption = 0
CONF
  local script="" lit out fresh=""
  if [ ! -f "$root/security3.fdb" ]; then
    fresh=1
    [ -n "$password" ] || password=masterkey
    if [ -f "$TEMPLATE" ]; then
      cp "$TEMPLATE" "$root/security3.fdb"
    else
      script="create database $(sql_literal "$root/security3.fdb") user 'SYSDBA';
$(cat /usr/share/firebird/3.0/security.sql)
commit;"
    fi
  fi
  [ -n "$script" ] || script="connect $(sql_literal "$root/security3.fdb") user 'SYSDBA';"
  if [ -n "$password" ]; then
    lit=$(sql_literal "$password")
    script="$script
create or alter user SYSDBA password $lit using plugin Srp;
commit;"
  fi
  # One embedded session: the security database is this instance's own (firebird.conf).
  # Its character set is UTF8, so that the server keeps the check value of the password's
  # UTF-8 bytes, as it gets them from the kit's programs and from the Firebird tools.
  if ! out=$( (instance_env; "$ISQL" -q -b -user SYSDBA -ch UTF8) <<<"$script" 2>&1); then
    die "security database of $root: $out"
  fi
  # Later instances start from a copy of a fresh security database (made once).
  if [ -n "$fresh" ] && [ ! -f "$TEMPLATE" ] && mkdir -p "$(dirname "$TEMPLATE")" 2>/dev/null; then
    local tmp="$TEMPLATE.$$"
    cp "$root/security3.fdb" "$tmp" && mv -f "$tmp" "$TEMPLATE" || rm -f "$tmp"
  fi
}

svc_answers() {
  # Any answer of the service manager (a refused login included) shows that it runs.
  local out
  out=$( (instance_env; "$SVCMGR" "127.0.0.1/$1:service_mgr" -user SYSDBA -password - info_server_version) 2>&1 </dev/null) && return 0
  ! grep -qi "network request\|connection refused\|failed to establish" <<<"$out"
}

start() {
  [ -f "$root/firebird.conf" ] && [ -f "$root/security3.fdb" ] || die "no instance in $root (run create first)"
  if is_running; then return 0; fi
  local p
  p=$(configured_port)
  ( instance_env; cd "$root"; exec setsid "$SERVER" </dev/null >"$root/server.out" 2>&1 ) &
  local pid=$!
  echo "$pid" >"$pidfile"
  for ((i = 0; i < START_WAIT_TENTHS; i++)); do
    if ! alive "$pid"; then
      rm -f "$pidfile"
      die "the server of $root ended at start: $(tail -n 5 "$root/server.out" "$root/firebird.log" 2>/dev/null)"
    fi
    if svc_answers "$p"; then return 0; fi
    sleep 0.1
  done
  stop
  die "the server of $root did not answer on port $p"
}

stop() {
  if ! is_running; then rm -f "$pidfile"; return 0; fi
  local pid
  pid=$(cat "$pidfile")
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 500; i++)); do
    alive "$pid" || { rm -f "$pidfile"; return 0; }
    sleep 0.02
  done
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 250; i++)); do
    alive "$pid" || break
    sleep 0.02
  done
  rm -f "$pidfile"
}

case "$cmd" in
  create) create ;;
  start) start ;;
  stop) stop ;;
  status) if is_running; then echo running; else echo stopped; exit 3; fi ;;
  *) usage ;;
esac
