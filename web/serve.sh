#!/usr/bin/env bash
# Builds the page and serves it on this machine; prints the URL to open.
#   web/serve.sh [PORT]     default 8029
set -u
here=$(dirname "$0")
"$here/build.sh" || exit 1
exec node "$here/server.js" "$here/../build-web/page" "${1:-8029}"
