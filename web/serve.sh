#!/usr/bin/env bash
# Builds the page and serves it on this machine; prints the URL to open.
# Beside it, on the next port, the relay that joins two pages' serial ports.
#   web/serve.sh [PORT]     default 8029 (the relay on 8030)
set -u
here=$(cd "$(dirname "$0")" && pwd)
port=${1:-8029}
"$here/build.sh" || exit 1
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error) || exit 1
node "$here/relay.js" $((port + 1)) &
relay=$!
trap 'kill $relay 2>/dev/null' EXIT
node "$here/server.js" "$here/../build-web/page" "$port"
