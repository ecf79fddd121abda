#!/usr/bin/env bash
# The desktop file and the AppStream metainfo as desktops and software centres read them: each
# passes its validator (the metainfo with pedantic hints shown and any issue above a hint
# failing); the desktop file opens pellam: URLs with the program; the metainfo names the desktop
# file by the same id and carries its keywords, its newest release is this version, and each
# screenshot it shows is a picture of the repository's resources/screenshots.
# Usage: metadata_test.sh SOURCE_DIR APP_ID VERSION
set -euo pipefail
src=$1 id=$2 version=$3
desktop=$src/resources/$id.desktop
metainfo=$src/resources/$id.metainfo.xml

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx 'MimeType=x-scheme-handler/pellam;' "$desktop" || fail "the desktop file does not handle pellam: URLs"
grep -qx 'Exec=pellam %u' "$desktop" || fail "the desktop file does not hand the URL to the program"

appstreamcli validate --pedantic --strict --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"

desktop_keywords=$(sed -n 's/^Keywords=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
metainfo_keywords=$(grep -o '<keyword>[^<]*</keyword>' "$metainfo" | sed 's/<[^>]*>//g' | sort)
[ -n "$desktop_keywords" ] || fail "the desktop file has no Keywords"
[ "$metainfo_keywords" = "$desktop_keywords" ] ||
    fail "the metainfo's keywords ($(echo $metainfo_keywords)) are not the desktop file's ($(echo $desktop_keywords))"

newest=$(grep -o '<release version="[^"]*"' "$metainfo" | sed -n 1p | cut -d'"' -f2)
[ "$newest" = "$version" ] ||
    fail "the metainfo's newest release is '$newest', the program's version $version: add a <release>"

shots=0
for url in $(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's/<[^>]*>//g'); do
    picture=resources/screenshots/${url##*/}
    [ "${url%/"$picture"}" != "$url" ] || fail "screenshot $url is not one of $picture"
    [ "$(head -c 8 "$src/$picture" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
        fail "$picture is not a PNG picture"
    shots=$((shots + 1))
done
[ $shots -gt 0 ] || fail "the metainfo shows no screenshot"
echo "package_metadata: the desktop file and the metainfo hold"
