#!/usr/bin/env bash
# Measures Quillpost against its peers and prints one "name: value" line per figure (the median of
# 5 runs, the pairs alternating), then whether every target holds:
#   send_10mib_seconds        a 10 MiB body sent through the real compose window (offscreen), from
#                             the press of Send Mail to the success line, into smtp-sink
#   curl_10mib_seconds        curl sending the same body to the same sink, whole process
#   send_vs_curl_ratio        median of the pairs' ratios                     target <= 1.2
#   send_peak_rss_growth_mib  peak resident memory during the send minus just before it  <= 40
#   ui_max_stall_ms           longest gap between ticks of a 10 ms GUI-thread timer during the send  <= 30
#   startup_first_paint_ms    process start to the compose window's first paint, under Xvfb
#   bare_qt_first_paint_ms    the same for a bare Qt window with as many widgets
#   startup_vs_bare_qt_ratio  median of the pairs' ratios                     target <= 1.3
# Needs root: smtp-sink listens on port 25 of 127.0.0.30, and missing Debian packages are installed.
# Progress goes to standard error. Exit status: 0 when every target holds, 3 when one does not,
# 1 when something could not be measured.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QP_BENCH_BUILD_DIR:-"$root/build-bench"}
address=127.0.0.30 # the benchmarks' own loopback address (tests/support/loopback_addresses.h)
runs=5
python=/usr/bin/python3

say() { echo "$*" >&2; }
die() { say "bench: $*"; exit 1; }

[ "$(id -u)" = 0 ] || die "run me as root: smtp-sink must listen on port 25 and may need installing"

# --- Packages ------------------------------------------------------------------------------------
packages=(cmake g++ make qt6-base-dev python3 postfix curl xvfb fonts-dejavu-core fonts-liberation)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    say "Installing: ${missing[*]}"
    # Postfix is wanted only for smtp-sink: "No configuration" starts no mail daemon.
    echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- Release build -------------------------------------------------------------------------------
say "Building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQP_BUILD_BENCH=ON -DQP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
    --target bench_send quillpost_first_paint bare_qt_first_paint first_paint_timer >/dev/null
bin="$build/bench"

# --- Work folder, peers, clean-up ------------------------------------------------------------------
work=$(mktemp -d /tmp/quillpost-bench.XXXXXX)
sink_pid=
xvfb_pid=
cleanup() {
    local status=$?
    # The peers end by signal, which wait reports as a failure; that must not replace our status.
    set +e
    [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null && wait "$sink_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
mkdir -m 700 "$work/xdg"
export XDG_RUNTIME_DIR="$work/xdg"

# 10 MiB exactly: numbered lines of about 70 characters, each ending in CR LF.
"$python" - "$work/body.txt" <<'PY'
import sys
size = 10 * 1024 * 1024
words = "the quick brown fox jumps over a lazy dog while seven plain words run on and on".split()
lines, total, n = [], 0, 0
while True:
    line, j = "%06d " % n, n
    while len(line) < 70:
        line += words[j % len(words)] + " "
        j += 3
    line = line[:70].rstrip()
    if total + len(line) + 2 > size:
        lines.append("x" * (size - total - 2))
        break
    lines.append(line)
    total += len(line) + 2
    n += 1
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode("ascii"))
PY

listening() { (exec 3<>"/dev/tcp/$address/25") 2>/dev/null; }
listening && die "something already listens on $address:25"
# No dump files: the sink reads and drops the data, so it answers as fast as it can. It has no
# size limit of its own.
/usr/sbin/smtp-sink -u postfix "$address:25" 64 2>"$work/sink.log" &
sink_pid=$!
for _ in $(seq 100); do listening && break; sleep 0.05; done
listening || die "smtp-sink did not start on $address:25: $(cat "$work/sink.log")"

# --- Send: the compose window against curl ---------------------------------------------------------
sends=()
curls=()
for i in $(seq "$runs"); do
    say "Send $i of $runs"
    line=$(QT_QPA_PLATFORM=offscreen "$bin/bench_send" "$address" "$work/body.txt" 2>"$work/send.log") \
        || die "the send did not succeed: $(grep -v 'grabbing the mouse' "$work/send.log" | tail -3)"
    sends+=("$line")
    start=$EPOCHREALTIME
    curl -sS "smtp://$address:25" --mail-from a@example.org --mail-rcpt b@example.org \
        -T "$work/body.txt" >/dev/null 2>>"$work/curl.log" || die "curl failed: $(tail -3 "$work/curl.log")"
    end=$EPOCHREALTIME
    curls+=("$start $end")
done

# Where the last send spent its time: each status line, in milliseconds after the press.
say "Steps of the last send:"
awk '/^[0-9.]+ press$/ { t0 = $1 } t0 && /^[0-9.]+ / { printf "  %8.1f ms  %s\n", ($1 - t0) * 1000, substr($0, length($1) + 2) }' \
    "$work/send.log" >&2

# --- Start-up under Xvfb ---------------------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"

# One unmeasured start of each fills the caches both use (fonts, libraries) and tells how many
# widgets the compose window has.
read -r _ widgets < <("$bin/first_paint_timer" "$bin/quillpost_first_paint" 2>>"$work/paint.log") \
    || die "no first paint from the program: $(tail -3 "$work/paint.log")"
"$bin/first_paint_timer" "$bin/bare_qt_first_paint" "$widgets" >/dev/null 2>>"$work/paint.log" \
    || die "no first paint from the bare window: $(tail -3 "$work/paint.log")"
paints=()
for i in $(seq "$runs"); do
    say "Start-up $i of $runs"
    read -r ours _ < <("$bin/first_paint_timer" "$bin/quillpost_first_paint" 2>>"$work/paint.log") \
        || die "no first paint from the program"
    read -r bare _ < <("$bin/first_paint_timer" "$bin/bare_qt_first_paint" "$widgets" 2>>"$work/paint.log") \
        || die "no first paint from the bare window"
    paints+=("$ours $bare")
done

# --- Figures ---------------------------------------------------------------------------------------
{
    printf 'send %s\n' "${sends[@]}"
    printf 'curl %s\n' "${curls[@]}"
    printf 'paint %s\n' "${paints[@]}"
} | "$python" -c '
import re, statistics, sys
sends, curls, paints = [], [], []
for line in sys.stdin:
    kind, rest = line.split(" ", 1)
    if kind == "send":
        sends.append({k: float(v) for k, v in re.findall(r"(\w+)=([\d.]+)", rest)})
    elif kind == "curl":
        start, end = map(float, rest.split())
        curls.append(end - start)
    else:
        paints.append(tuple(map(float, rest.split())))
med = statistics.median
figures = [
    ("send_10mib_seconds", med(s["send_seconds"] for s in sends), "%.3f", None),
    ("curl_10mib_seconds", med(curls), "%.3f", None),
    ("send_vs_curl_ratio", med(s["send_seconds"] / c for s, c in zip(sends, curls)), "%.2f", 1.2),
    ("send_peak_rss_growth_mib", med(s["rss_growth_mib"] for s in sends), "%.1f", 40),
    ("ui_max_stall_ms", med(s["max_stall_ms"] for s in sends), "%.1f", 30),
    ("startup_first_paint_ms", med(p[0] for p in paints), "%.1f", None),
    ("bare_qt_first_paint_ms", med(p[1] for p in paints), "%.1f", None),
    ("startup_vs_bare_qt_ratio", med(p[0] / p[1] for p in paints), "%.2f", 1.3),
]
missed = []
for name, value, form, target in figures:
    shown = form % value
    print("%s: %s" % (name, shown))
    if target is not None and float(shown) > target:
        missed.append("%s %s > %s" % (name, shown, target))
print("all_targets_hold: " + ("yes" if not missed else "no (" + "; ".join(missed) + ")"))
sys.exit(3 if missed else 0)
'
