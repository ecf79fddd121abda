#!/bin/sh
# Makes a test CA and a server certificate signed by it, for servers that tests run themselves.
#
#   testca.sh DIR NAME    Writes DIR/ca.pem, DIR/ca.key, DIR/server.crt and DIR/server.key; the
#                         server certificate names NAME (subject and DNS name).
set -eu
. "$(dirname "$0")/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 DIR NAME" >&2; exit 2; }
make_server_cert "$1" server "DNS:$2"
