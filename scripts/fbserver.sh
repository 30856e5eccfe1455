# Sourced by the test script: installs and starts the Firebird server on
# 127.0.0.1 and exports what the server tests need. When the server cannot
# be had, VELMARIX_FB_SERVER_UNAVAILABLE says why and those tests skip
# with that reason.
fb_unavailable() {
  export VELMARIX_FB_SERVER_UNAVAILABLE="$1"
  echo "warning: Firebird server tests will be skipped: $1" >&2
}
fb_start() {
  if ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q "install ok installed"; then
    local SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq firebird3.0-server >/dev/null 2>&1; then
      $SUDO apt-get update -qq >/dev/null 2>&1 || true
      DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq firebird3.0-server >/dev/null 2>&1 \
        || { fb_unavailable "apt-get install firebird3.0-server failed"; return 0; }
    fi
  fi
  local pwfile=/etc/firebird/3.0/SYSDBA.password
  if [ ! -r "$pwfile" ]; then
    fb_unavailable "$pwfile is not readable"
    return 0
  fi
  local pw
  pw="$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$pwfile")"
  if ! (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
    /etc/init.d/firebird3.0 start >/dev/null 2>&1 || true
    for _ in $(seq 1 50); do
      (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null && break
      sleep 0.2
    done
  fi
  if ! (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
    fb_unavailable "the server did not start on 127.0.0.1:3050"
    return 0
  fi
  mkdir -p /tmp/velmarix-server-tests && chmod 1777 /tmp/velmarix-server-tests
  export VELMARIX_FB_SERVER=127.0.0.1
  export VELMARIX_FB_PASSWORD="$pw"
  export VELMARIX_FB_SERVER_DIR=/tmp/velmarix-server-tests
}
fb_start
