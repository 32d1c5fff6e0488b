"""Reads the raw measurements of bench/run.sh on standard input, one per line ("kind values"),
prints each figure as "name: value" and whether every target holds. Exit status 3 when one does not.
A ratio against a peer is the median of the ratios of pairs run back to back; its interquartile
range follows it on the line, "(IQR low-high)", since one pair on a shared machine decides nothing."""
import re
import statistics
import sys

runs = {}
for line in sys.stdin:
    kind, rest = line.rstrip("\n").split(" ", 1)
    if "=" in rest:
        value = {k: float(v) for k, v in re.findall(r"(\w+)=([\d.]+)", rest)}
    else:
        numbers = list(map(float, rest.split()))
        # "start end" of a whole process, or the values themselves
        value = numbers[1] - numbers[0] if kind.endswith("curl") else numbers
    runs.setdefault(kind, []).append(value)

med = statistics.median


def spread(ratios):
    """The interquartile range of the pairs' ratios, printed beside their median."""
    ratios = list(ratios)
    if len(ratios) < 2:
        return ""
    low, _, high = statistics.quantiles(ratios, n=4, method="inclusive")
    return " (IQR %.2f-%.2f)" % (low, high)


def paired(ours, theirs):
    return [a / b for a, b in zip(ours, theirs)]


sends, curls, raws = runs["send"], runs["curl"], runs["raw"]
tls_sends, tls_curls = runs["tls_send"], runs["tls_curl"]
small_sends, small_curls = runs["small_send"], runs["small_curl"]
paints = runs["paint"]
attach_sends, attach_curls = runs["attach_send"], runs["attach_curl"]

send_ratios = paired((s["send_seconds"] for s in sends), curls)
tls_ratios = paired((s["send_seconds"] for s in tls_sends), tls_curls)
small_ratios = paired((s["send_seconds"] for s in small_sends), small_curls)
paint_ratios = [p[0] / p[1] for p in paints]
oauth_sends, oauth_curls = runs["oauth_send"], runs["oauth_curl"]
oauth_ratios = paired((s["send_seconds"] for s in oauth_sends), oauth_curls)
attach_ratios = paired((s["send_seconds"] for s in attach_sends), attach_curls)

figures = [
    ("send_10mib_seconds", med(s["send_seconds"] for s in sends), "%.3f", None),
    ("curl_10mib_seconds", med(curls), "%.3f", None),
    ("send_vs_curl_ratio", med(send_ratios), "%.2f", 1.2, spread(send_ratios)),
    ("send_peak_rss_growth_mib", med(s["rss_growth_mib"] for s in sends), "%.1f", 40),
    ("ui_max_stall_ms", med(s["max_stall_ms"] for s in sends), "%.1f", 30),
    ("raw_10mib_seconds", med(r["raw_seconds"] for r in raws), "%.3f", None),
    ("send_vs_raw_ratio", med(s["send_seconds"] / r["raw_seconds"] for s, r in zip(sends, raws)), "%.2f", None),
    ("tls_send_10mib_seconds", med(s["send_seconds"] for s in tls_sends), "%.3f", None),
    ("curl_tls_10mib_seconds", med(tls_curls), "%.3f", None),
    ("tls_send_vs_curl_ratio", med(tls_ratios), "%.2f", 1.15, spread(tls_ratios)),
    ("tls_send_peak_rss_growth_mib", med(s["rss_growth_mib"] for s in tls_sends), "%.1f", 40),
    ("tls_ui_max_stall_ms", med(s["max_stall_ms"] for s in tls_sends), "%.1f", 30),
    ("small_tls_login_send_ms", med(s["send_seconds"] * 1000 for s in small_sends), "%.1f", None),
    ("curl_small_tls_login_send_ms", med(c * 1000 for c in small_curls), "%.1f", None),
    ("small_tls_login_vs_curl_ratio", med(small_ratios), "%.2f", 1.2, spread(small_ratios)),
    ("small_oauth2_send_ms", med(s["send_seconds"] * 1000 for s in oauth_sends), "%.1f", None),
    ("curl_small_oauth2_send_ms", med(c * 1000 for c in oauth_curls), "%.1f", None),
    ("small_oauth2_vs_curl_ratio", med(oauth_ratios), "%.2f", 1.2, spread(oauth_ratios)),
    ("small_tls_login_round_trips", small_sends[-1]["commands"], "%d", None),
    ("curl_small_tls_login_round_trips", runs["curl_commands"][-1][1], "%d", None),
    ("curl_small_tls_login_request_lines", runs["curl_commands"][-1][0], "%d", None),
    ("startup_first_paint_ms", med(p[0] for p in paints), "%.1f", None),
    ("bare_qt_first_paint_ms", med(p[1] for p in paints), "%.1f", None),
    ("startup_vs_bare_qt_ratio", med(paint_ratios), "%.2f", 1.3, spread(paint_ratios)),
    ("attach_100mib_seconds", med(s["send_seconds"] for s in attach_sends), "%.3f", None),
    ("curl_attach_100mib_seconds", med(attach_curls), "%.3f", None),
    ("attach_send_vs_curl_ratio", med(attach_ratios), "%.2f", 1.2, spread(attach_ratios)),
    ("attach_peak_rss_growth_mib", med(s["rss_growth_mib"] for s in attach_sends), "%.1f", 16),
    ("attach_ui_max_stall_ms", med(s["max_stall_ms"] for s in attach_sends), "%.1f", 30),
]
missed = []
for name, value, form, target, *beside in figures:
    shown = form % value
    print("%s: %s%s" % (name, shown, "".join(beside)))
    if target is not None and float(shown) > target:
        missed.append("%s %s > %s" % (name, shown, target))
print("all_targets_hold: " + ("yes" if not missed else "no (" + "; ".join(missed) + ")"))
sys.exit(3 if missed else 0)
