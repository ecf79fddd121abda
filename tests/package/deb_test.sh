#!/usr/bin/env bash
# The Debian package as users get it, made by CPack from this build:
#   1. it holds the program, its desktop file, icon and metainfo, the manual page, the copyright
#      file and a changelog of this version; its Depends name the package of every library the
#      program links (dpkg-shlibdeps works them out), and its Depends or Recommends the package
#      of every library the program names to load on first use (libnice, libcurl);
#   2. the program is linked with -z now; lintian finds no error in it, nor the binding hardening
#      (relro, bindnow) lacking,
#      and appstreamcli finds its installed tree whole (the metainfo's desktop file and icon are
#      where it says);
#   3. `apt install ./pellam_*.deb` installs it into a clean Debian 12 (made by debootstrap from
#      Debian's mirror) with what it depends on and recommends; there `pellam --version` runs,
#      the libraries loaded on first use are found, and the program starts (offscreen) and takes
#      a launch URL from a second start.
# The clean system, the packages apt fetched for it and the system with them installed are kept
# for a week in $PELLAM_PACKAGE_CACHE (~/.cache/pellam-package by default), so that later runs
# need no network and install only the package itself.
# Usage: deb_test.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
# Readers at the end of a pipe read all of it (no grep -q, no exit at a match): one that stops
# early can kill the writer with SIGPIPE, which pipefail then takes for a failure.
build=$1 id=$2 version=$3
cache=${PELLAM_PACKAGE_CACHE:-$HOME/.cache/pellam-package}
mirror=http://deb.debian.org/debian
work=$(mktemp -d)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Whatever still runs inside the scratch system (found by its root folder) is stopped by id.
cleanup() {
    local link pid
    for link in /proc/[0-9]*/root; do
        [ "$(readlink "$link" 2>/dev/null)" = "$work/root" ] || continue
        pid=${link#/proc/}
        kill -KILL "${pid%/root}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] || fail "making a clean Debian 12 with debootstrap needs root"

echo "== the package (${SECONDS}s)"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not make the package"; }
arch=$(dpkg --print-architecture)
deb=$work/out/pellam_${version}_${arch}.deb
[ -f "$deb" ] || fail "cpack made no ${deb##*/}: $(ls "$work/out")"
dpkg-deb --info "$deb"

tree=$work/tree
dpkg-deb -x "$deb" "$tree"
for file in usr/bin/pellam "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml" \
    "usr/share/icons/hicolor/scalable/apps/$id.svg" usr/share/man/man1/pellam.1.gz \
    usr/share/doc/pellam/copyright usr/share/doc/pellam/changelog.gz; do
    [ -s "$tree/$file" ] || fail "the package has no $file"
done
[ -x "$tree/usr/bin/pellam" ] || fail "usr/bin/pellam is not executable"
newest=$(zcat "$tree/usr/share/doc/pellam/changelog.gz" | sed -n 1p)
[[ $newest == "pellam ($version) "* ]] || fail "the changelog's newest entry is not version $version"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = pellam ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
recommends=$(field Recommends)
names() { printf '%s\n' "$1" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//'; }

# The packages that hold these sonames on this system, for the package's architecture: one
# "soname package" line each, and none for a soname no package holds.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
owners() {
    local soname patterns=()
    for soname in "$@"; do patterns+=("*/$multiarch/$soname"); done
    dpkg-query --search "${patterns[@]}" 2>/dev/null | sed -E 's|^([^:]+):[^ ]* .*/([^/]+)$|\2 \1|' |
        sort -u || true
}
# Fails unless each soname's package is one of the names in the fields given.
expect_owners() {
    local what=$1 fields=$2 soname package
    shift 2
    local found
    found=$(owners "$@")
    for soname in "$@"; do
        package=$(printf '%s\n' "$found" | awk -v s="$soname" '$1 == s && !n++ { print $2 }')
        [ -n "$package" ] || fail "no package of this system holds $soname"
        names "$fields" | grep -x "$package" >/dev/null || fail "$what lacks $package, which holds $soname"
    done
}
needed=$(objdump -p "$tree/usr/bin/pellam" | awk '$1 == "NEEDED" { print $2 }')
[ -n "$needed" ] || fail "the program names no library it links"
# shellcheck disable=SC2086
expect_owners Depends "$depends" $needed
# Sonames the program names besides those it links are the libraries it opens on first use.
first_use=$(strings -a "$tree/usr/bin/pellam" | grep -xE 'lib[A-Za-z0-9_.+-]+\.so\.[0-9]+' |
    sort -u | grep -vxF "$needed" || true)
[ -n "$first_use" ] || fail "the program names no library it loads on first use (libnice, libcurl)"
# shellcheck disable=SC2086
expect_owners "Depends or Recommends" "$depends, $recommends" $first_use

# Every symbol is bound at start, so that RELRO covers the whole table of library addresses.
readelf -d "$tree/usr/bin/pellam" | awk '/\(FLAGS\)/ && /BIND_NOW/ { now = 1 }
    /\(FLAGS_1\)/ && / NOW/ { now = 1 } END { exit !now }' || fail "the program is not linked with -z now"

echo "== lintian (${SECONDS}s)"
status=0
lintian --display-info --fail-on error "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ $status -eq 0 ] || fail "lintian found errors (status $status)"
awk '/hardening-no-(bindnow|relro)/ { found = 1 } END { exit found }' "$work/lintian.log" ||
    fail "lintian finds the program's binding hardening lacking"

echo "== appstreamcli validate-tree (${SECONDS}s)"
appstreamcli validate-tree --pedantic --strict --no-net "$tree" ||
    fail "the installed metainfo, desktop file and icon do not hold together"

echo "== a clean Debian 12 (${SECONDS}s)"
mkdir -p "$cache/archives"
exec 9>"$cache/lock"
flock -w 3600 9 || fail "another run held $cache/lock for an hour"
base=$cache/bookworm.tar.gz
if [ -z "$(find "$base" -mtime -7 2>/dev/null)" ]; then
    echo "making it with debootstrap from $mirror"
    rm -f "$cache"/archives/*.deb "$cache"/installed-*.tar.gz
    fresh=$work/fresh
    debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -30 "$work/debootstrap.log"; fail "debootstrap could not make a Debian 12"; }
    cat >"$fresh/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror}-security bookworm-security main
EOF
    chroot "$fresh" apt-get update -qq || fail "apt-get update failed in the clean Debian 12"
    chroot "$fresh" apt-get clean
    tar -C "$fresh" -czf "$base.new" . && mv "$base.new" "$base"
    rm -rf "$fresh"
fi
# A clean system with what the package depends on and recommends installed (the package itself
# taken out again) is kept too, named by the clean system and the package's relationship fields:
# apt would set up the same on the same clean system for any package with these fields. A run
# that finds it only adds the package.
key=$( { stat -c %Y "$base"; for f in Pre-Depends Depends Recommends Conflicts Breaks; do
    field "$f"; done; } | sha256sum | cut -c1-16)
installed=$cache/installed-$key.tar.gz
root=$work/root
mkdir "$root"
if [ -f "$installed" ]; then
    echo "taking the clean system with the dependencies installed from the cache"
    tar -C "$root" -xzf "$installed"
else
    tar -C "$root" -xzf "$base"
    cp -l "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null ||
        cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
fi
flock -u 9
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A scratch system: no services started by the packages' scripts, no waiting for the disk.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/scratch"

echo "== apt install ./${deb##*/} (${SECONDS}s)"
cp "$deb" "$root/tmp/"
install_package() {
    chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/${deb##*/}" \
        >"$work/apt.log" 2>&1
}
# The lists kept with the clean system may name versions the mirror has replaced since.
if ! install_package && ! { chroot "$root" apt-get update -qq && install_package; }; then
    tail -40 "$work/apt.log"
    fail "apt could not install the package into a clean Debian 12"
fi
echo "$(grep -c '^Setting up' "$work/apt.log") packages set up"
if [ ! -f "$installed" ]; then
    chroot "$root" dpkg --purge pellam >/dev/null
    flock 9
    cp -n "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true
    rm -f "$root"/var/cache/apt/archives/*.deb "$cache"/installed-*.tar.gz
    tar -C "$root" -I 'gzip -1' -cf "$installed.new" . && mv "$installed.new" "$installed"
    flock -u 9
    chroot "$root" dpkg --install "/tmp/${deb##*/}" >/dev/null
fi

echo "== the program in it (${SECONDS}s)"
[ "$(chroot "$root" pellam --version)" = "pellam $version" ] || fail "pellam --version did not run"
for soname in $first_use; do
    chroot "$root" ldconfig -p | grep "^[[:space:]]$soname " >/dev/null ||
        fail "$soname, loaded on first use, is not installed"
done
cat >"$root/tmp/start.sh" <<'EOF'
# Starts the program without a display, waits for it to listen for launch URLs, hands it one
# from a second start, and ends it.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/run PELLAM_CONFIG_DIR=/tmp/config HOME=/root
mkdir -m 700 /tmp/run
pellam >/tmp/pellam.log 2>&1 &
pid=$!
tries=0
until ls /tmp/run/pellam-*.sock >/dev/null 2>&1; do
    tries=$((tries + 1))
    if ! kill -0 $pid 2>/dev/null || [ $tries -gt 1200 ]; then
        echo "the program did not start:"; cat /tmp/pellam.log; kill $pid 2>/dev/null; exit 1
    fi
    sleep 0.1
done
pellam 'pellam://office.example.org?name=Office' ||
    { echo "the second start did not hand its URL over:"; cat /tmp/pellam.log; kill $pid; exit 1; }
kill -TERM $pid
wait $pid || { echo "the program did not end in order:"; cat /tmp/pellam.log; exit 1; }
EOF
chroot "$root" sh /tmp/start.sh || fail "the installed program did not start"
echo "package_deb: the package installs into a clean Debian 12 and the program starts"
