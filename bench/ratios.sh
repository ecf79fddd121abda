#!/bin/sh
# Runs one bench program N times and prints, per case, the least, median and greatest of the
# "ratio <case> <value>" lines it printed, with the load average before each run.
#   bench/ratios.sh N PROGRAM [ARGS...]
set -eu
runs=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    echo "run $i, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    "$@" 2>/dev/null | grep -E '^(ratio|MISMATCH) ' >>"$out" || true
done
grep '^MISMATCH' "$out" >&2 || true
grep '^ratio ' "$out" | awk '
    { v[$2] = v[$2] " " $3; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
    END {
        printf "%-32s %6s %6s %6s %s\n", "case", "min", "median", "max", "runs"
        for (k = 1; k <= n; ++k) {
            c = order[k]; m = split(v[c], a, " ")
            for (x = 1; x <= m; ++x) for (y = x + 1; y <= m; ++y) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
            printf "%-32s %6.2f %6.2f %6.2f %d\n", c, a[1], a[int((m + 1) / 2)], a[m], m
        }
    }'
