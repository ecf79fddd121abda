#!/bin/sh
# Runs test programs (the XMPP stream parser's and the XMPP client's) once more with Debian's
# current libexpat1 where the machine has an older one: the package of the version apt offers is
# fetched with apt-get download into DIR (and kept there for later runs), unpacked, and the
# programs run with LD_LIBRARY_PATH pointing at it. Where the machine has the current one, the
# programs ran against it already: the test is skipped (status 77).
#
#   current_expat_test.sh DIR PROGRAM...
set -eu

dir=$1
shift
installed=$(dpkg-query -W -f='${Version}' libexpat1)
current=$(apt-cache policy libexpat1 | sed -n 's/^ *Candidate: *//p')
if [ -z "$current" ] || [ "$current" = "(none)" ] ||
    dpkg --compare-versions "$installed" ge "$current"; then
    echo "libexpat1 $installed is the current one here: the tests ran against it"
    exit 77
fi

unpacked=$dir/$current
if [ ! -e "$unpacked/complete" ]; then
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    if ! (cd "$unpacked" && apt-get download "libexpat1=$current") >"$unpacked/fetch.log" 2>&1; then
        echo "libexpat1 $installed is outdated and $current could not be fetched:"
        cat "$unpacked/fetch.log"
        exit 1
    fi
    dpkg-deb -x "$unpacked"/libexpat1_*.deb "$unpacked/root"
    touch "$unpacked/complete"
fi
library=$(find "$unpacked/root" -name libexpat.so.1 | head -n 1)
libdir=$(dirname "$library")

status=0
for program; do
    # The program must load the fetched library, not the machine's.
    if ! LD_LIBRARY_PATH=$libdir ldd "$program" | grep -q "$library"; then
        echo "$program does not load $library"
        exit 1
    fi
    echo "== $(basename "$program") with libexpat1 $current (the machine has $installed)"
    LD_LIBRARY_PATH=$libdir "$program" || status=1
done
exit $status
