#!/usr/bin/env bash
# Measures Quillpost against its peers and prints one "name: value" line per figure (the median of
# 5 runs), then whether every target holds. Ours and the peer run back to back as a pair, taking
# turns at going first; a ratio is the median of the pairs' ratios, with their interquartile range
# beside it as "(IQR low-high)":
#   send_10mib_seconds        a 10 MiB body sent through the real compose window (offscreen), from
#                             the press of Send Mail to the success line, into smtp-sink
#   curl_10mib_seconds        curl sending the same body to the same sink, whole process
#   send_vs_curl_ratio        median of the pairs' ratios                     target <= 1.2
#   send_peak_rss_growth_mib  peak resident memory during the send minus just before it  <= 40
#   ui_max_stall_ms           longest gap between ticks of a 10 ms GUI-thread timer during the send  <= 30
#   raw_10mib_seconds         the floor: a minimal sender (raw_sender) writing the pre-built dialogue
#                             and message to the same sink as fast as the socket takes them
#   send_vs_raw_ratio         median of send_10mib_seconds over raw_10mib_seconds, run by run; no target
#   tls_send_10mib_seconds    the same send over implicit TLS into smtp-sink behind stunnel4 on port
#                             465, with a certificate of the bench's own CA; the client trusts the
#                             system store and that CA, given as the request's extra CA file
#   curl_tls_10mib_seconds    curl sending the same body there (smtps://, --cacert), whole process
#   tls_send_vs_curl_ratio    median of the pairs' ratios                     target <= 1.15
#   tls_send_peak_rss_growth_mib, tls_ui_max_stall_ms   as above, for the TLS send   <= 40, <= 30
#   small_tls_login_send_ms   a 1 KiB message over STARTTLS with a login, through the compose window,
#                             to the tests' private Postfix with Dovecot on port 587
#   curl_small_tls_login_send_ms  curl sending it there (--ssl-reqd, --cacert), whole process
#   small_tls_login_vs_curl_ratio  median of the pairs' ratios               target <= 1.2
#   small_tls_login_round_trips, curl_small_tls_login_round_trips   the command/reply exchanges of
#                             one such send after the greeting (the handshake not counted): ours from
#                             the window's status lines, curl's from the replies -v shows
#   curl_small_tls_login_request_lines   the lines -v shows starting "> " (no line for the message)
#   small_oauth2_send_ms      the same 1 KiB message there, the login an OAuth2 bearer token the run
#                             already holds (signed in for once, before the first send, with the tests'
#                             authorization server on port 8443, which Dovecot asks about each token)
#   curl_small_oauth2_send_ms curl sending it there with --oauth2-bearer, OAUTHBEARER as ours
#   small_oauth2_vs_curl_ratio  median of the pairs' ratios                  target <= 1.2
#   startup_first_paint_ms    process start to the compose window's first paint, under Xvfb
#   bare_qt_first_paint_ms    the same for a bare Qt window with as many widgets
#   startup_vs_bare_qt_ratio  median of the pairs' ratios                     target <= 1.3
#   attach_100mib_seconds     a short text with a 100 MiB file of random bytes attached (as a drop
#                             onto the window attaches it), sent like the 10 MiB body into smtp-sink
#   curl_attach_100mib_seconds  curl sending the same file with its own MIME encoding
#                             (-F '=@file;encoder=base64'), whole process
#   attach_send_vs_curl_ratio median of the pairs' ratios                     target <= 1.2
#   attach_peak_rss_growth_mib, attach_ui_max_stall_ms   as above, for that send   <= 16, <= 30
#   paste_<case>_max_stall_ms the longest gap between ticks of a 10 ms GUI-thread timer when a text
#                             is pasted into the message box with Ctrl+V (bench_paste, offscreen,
#                             one run): one line of 100 K, 300 K, 1 M characters, 1 M of words in
#                             one line, 10 MB of ordinary lines                      target < 500
# Needs root: smtp-sink listens on port 25 of 127.0.0.30, stunnel on 465, and the private Postfix's
# set-up needs root; missing Debian packages are installed. CMAKE_CXX_COMPILER_LAUNCHER (ccache, say)
# is honoured when the build folder is configured for the first time; QP_BENCH_BUILD_DIR names it.
# Progress goes to standard error. Exit status: 0 when every target holds, 3 when one does not,
# 1 when something could not be measured. Every server it started is stopped, whatever happens.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QP_BENCH_BUILD_DIR:-"$root/build-bench"}
address=127.0.0.30 # the benchmarks' own loopback address (tests/support/loopback_addresses.h)
runs=5
python=/usr/bin/python3

say() { echo "$*" >&2; }
die() { say "bench: $*"; exit 1; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

[ "$(id -u)" = 0 ] || die "run me as root: smtp-sink must listen on port 25 and may need installing"

# --- Packages ------------------------------------------------------------------------------------
# stunnel4 puts TLS in front of smtp-sink, the openssl command makes the bench's CA, dovecot-core
# checks the private Postfix's logins, python3-oauthlib runs the tests' authorization server.
packages=(cmake g++ make qt6-base-dev libssl-dev python3 postfix curl xvfb fonts-dejavu-core
          fonts-liberation stunnel4 openssl dovecot-core python3-oauthlib)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    say "Installing: ${missing[*]}"
    # Postfix is wanted for smtp-sink and the private server: "No configuration" starts no mail daemon.
    echo "postfix postfix/main_mailer_type select No configuration" | debconf-set-selections
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- Release build -------------------------------------------------------------------------------
say "Building (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQP_BUILD_BENCH=ON -DQP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target bench_send quillpost_first_paint \
    bare_qt_first_paint first_paint_timer raw_sender bench_mta bench_paste >/dev/null
bin="$build/bench"

# A person's desktop sets none of these. Set, they would replace the system store whose loading the
# TLS figures include, and curl's bundle.
unset SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE

# --- Work folder, peers, clean-up ------------------------------------------------------------------
work=$(mktemp -d /tmp/quillpost-bench.XXXXXX)
sink_pid=
stunnel_pid=
mta_pid=
xvfb_pid=
stop() {
    if [ -n "$1" ] && kill "$1" 2>/dev/null; then
        wait "$1" 2>/dev/null || true
    fi
}
cleanup() {
    local status=$?
    # The peers end by signal, which wait reports as a failure; that must not replace our status.
    set +e
    # The mail server's helper stops Postfix and Dovecot before it exits, so it is waited for.
    stop "$mta_pid"
    stop "$stunnel_pid"
    stop "$sink_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkdir -m 700 "$work/xdg"
export XDG_RUNTIME_DIR="$work/xdg"
# The window remembers its server and sender: each send and start-up begins from no settings, as a
# first run does, and nothing reaches the settings of whoever runs the bench.
export XDG_CONFIG_HOME="$work/config"

# 10 MiB exactly: numbered lines of about 70 characters, each ending in CR LF. And 1 KiB exactly
# for the login send.
"$python" - "$work/body.txt" "$work/small.txt" <<'PY'
import sys
def text(size):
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
    return ("\r\n".join(lines) + "\r\n").encode("ascii")
open(sys.argv[1], "wb").write(text(10 * 1024 * 1024))
open(sys.argv[2], "wb").write(text(1024))
PY
# 100 MiB that no encoder can shorten, for the attachment.
head -c $((100 * 1024 * 1024)) /dev/urandom >"$work/attachment.bin"

listening() { (exec 3<>"/dev/tcp/$address/$1") 2>/dev/null; }
waitListening() {
    for _ in $(seq 100); do listening "$1" && return 0; sleep 0.05; done
    return 1
}
for port in 25 465 587 8443; do
    listening "$port" && die "something already listens on $address:$port"
done
# No dump files: the sink reads and drops the data, so it answers as fast as it can. It has no
# size limit of its own.
/usr/sbin/smtp-sink -u postfix "$address:25" 64 2>"$work/sink.log" &
sink_pid=$!
waitListening 25 || die "smtp-sink did not start on $address:25: $(cat "$work/sink.log")"

# --- TLS peers: the bench's CA, stunnel in front of the sink, the private Postfix with Dovecot -------
tls="$work/tls"
mkdir "$tls"
quietly() { "$@" >>"$work/tools.log" 2>&1 || die "$1 failed: $(tail -3 "$work/tools.log")"; }
quietly openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$tls/ca.key" -out "$tls/ca.crt" \
    -subj "/CN=Quillpost bench CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
quietly openssl req -newkey rsa:2048 -nodes -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=$address"
printf 'subjectAltName=IP:%s,DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
    "$address" >"$tls/server.ext"
quietly openssl x509 -req -days 2 -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
    -CAcreateserial -extfile "$tls/server.ext" -out "$tls/server.crt"
chmod 600 "$tls/ca.key" "$tls/server.key"

cat >"$tls/stunnel.conf" <<EOF
foreground = yes
pid =
debug = 4
[smtps]
accept = $address:465
connect = $address:25
cert = $tls/server.crt
key = $tls/server.key
EOF
stunnel4 "$tls/stunnel.conf" 2>"$work/stunnel.log" &
stunnel_pid=$!
waitListening 465 || die "stunnel did not start on $address:465: $(tail -3 "$work/stunnel.log")"

# The tests' private Postfix with Dovecot (tests/support/private_mta.h), run by a helper that stops
# both when told to, with the tests' authorization server for the token logins. It prints the
# login's user and the files that hold its password and a signed-in access token.
"$bin/bench_mta" "$address" 587 "$tls/ca.crt" "$tls/server.crt" "$tls/server.key" --oauth2 8443 \
    >"$work/mta.out" 2>"$work/mta.log" &
mta_pid=$!
for _ in $(seq 600); do
    grep -q '^ready ' "$work/mta.out" && break
    kill -0 "$mta_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q '^ready ' "$work/mta.out" || die "the private Postfix did not start: $(tail -5 "$work/mta.log")"
mta_user=$(sed -n 's/^ready user=\([^ ]*\) .*/\1/p' "$work/mta.out")
mta_password_file=$(sed -n 's/^ready .* password_file=\([^ ]*\).*/\1/p' "$work/mta.out")
mta_token_file=$(sed -n 's/^ready .* token_file=\([^ ]*\).*/\1/p' "$work/mta.out")

# --- The senders ---------------------------------------------------------------------------------
# One send through the compose window; its status lines, timed, go to the log named first.
ours() {
    local log=$1
    shift
    rm -rf "$XDG_CONFIG_HOME"
    QT_QPA_PLATFORM=offscreen "$bin/bench_send" "$@" 2>"$log" \
        || die "the send did not succeed: $(grep -v 'grabbing the mouse' "$log" | tail -3)"
}

# A peer's whole process, timed: "start end".
timed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>>"$work/curl.log" || die "$1 failed: $(tail -3 "$work/curl.log")"
    echo "$start $EPOCHREALTIME"
}

# curl takes the login from a config on standard input, so the password is on no command line.
curlLogin() {
    { printf 'user = "%s:' "$mta_user"; cat "$mta_password_file"; printf '"\n'; } \
        | curl -K - "smtp://$address:587" --ssl-reqd --cacert "$tls/ca.crt" \
            --mail-from ann@example.org --mail-rcpt bob@example.test -T "$work/small.txt" "$@"
}

# Runs a pair back to back: ours first in odd runs, the peer first in even ones, so that neither
# always finds the caches warm or the sink's queue drained by the other.
pair() {
    if (($1 % 2)); then
        "$2"
        "$3"
    else
        "$3"
        "$2"
    fi
}

# curl with the token from a config on standard input, so it is on no command line either; the
# empty password after the user keeps curl from asking for one.
curlToken() {
    { printf 'oauth2-bearer = "'; cat "$mta_token_file"; printf '"\n'; } \
        | curl -K - "smtp://$address:587" --ssl-reqd --cacert "$tls/ca.crt" --user "$mta_user:" \
            --login-options AUTH=OAUTHBEARER --mail-from ann@example.org --mail-rcpt bob@example.test \
            -T "$work/small.txt" "$@"
}

# Where the last send of a kind spent its time: each status line, in milliseconds after the press.
steps() {
    say "Steps of the last $1:"
    awk '/^[0-9.]+ press$/ { t0 = $1 } t0 && /^[0-9.]+ / { printf "  %8.1f ms  %s\n", ($1 - t0) * 1000, substr($0, length($1) + 2) }' \
        "$2" >&2
}

# --- Send in clear: the compose window against curl and the raw floor -----------------------------
sends=()
curls=()
raws=()
for i in $(seq "$runs"); do
    say "Send $i of $runs (load $(load))"
    oursPlain() { sends+=("$(ours "$work/send.log" "$address" "$work/body.txt")"); }
    curlPlain() {
        curls+=("$(timed curl -sS "smtp://$address:25" --mail-from a@example.org --mail-rcpt b@example.org \
            -T "$work/body.txt")")
    }
    pair "$i" oursPlain curlPlain
    line=$("$bin/raw_sender" "$address" 25 "$work/body.txt" 2>>"$work/raw.log") \
        || die "the raw sender failed: $(tail -3 "$work/raw.log")"
    raws+=("$line")
done
steps send "$work/send.log"

# --- The same over implicit TLS ------------------------------------------------------------------
tls_sends=()
tls_curls=()
for i in $(seq "$runs"); do
    say "TLS send $i of $runs (load $(load))"
    oursTls() {
        tls_sends+=("$(ours "$work/tls_send.log" "$address:465" "$work/body.txt" --security tls \
            --ca-file "$tls/ca.crt")")
    }
    curlTls() {
        tls_curls+=("$(timed curl -sS "smtps://$address:465" --cacert "$tls/ca.crt" --mail-from a@example.org \
            --mail-rcpt b@example.org -T "$work/body.txt")")
    }
    pair "$i" oursTls curlTls
done
steps "TLS send" "$work/tls_send.log"

# --- A small message over STARTTLS with a login --------------------------------------------------
small_sends=()
small_curls=()
for i in $(seq "$runs"); do
    say "Login send $i of $runs (load $(load))"
    oursLogin() {
        small_sends+=("$(ours "$work/small_send.log" "$address:587" "$work/small.txt" --security starttls \
            --ca-file "$tls/ca.crt" --user "$mta_user" --password-file "$mta_password_file")")
    }
    curlLogin1() { small_curls+=("$(timed curlLogin -sS)"); }
    pair "$i" oursLogin curlLogin1
done
steps "login send" "$work/small_send.log"
# curl's commands, from one more send with -v, unmeasured, read straight from the pipe. A line that
# is no known command verb is the login's response in base64, which must reach no file and no
# screen: it is only counted. curl sends no QUIT and shows no line for the message's end, whose 250
# is an exchange all the same: the exchanges are the replies after the greeting.
read -r curl_lines curl_exchanges curl_commands < <(curlLogin -sS -v 2>&1 >/dev/null | awk '
    { sub(/\r$/, "") }
    /^> / { lines++; verb = $2 ~ /^(EHLO|HELO|STARTTLS|AUTH|MAIL|RCPT|DATA|RSET|QUIT)$/ ? $2 : "(login-response)"
            verbs = verbs " " verb }
    /^< [0-9][0-9][0-9] / { replies++ }
    END { print lines + 0, replies - 1, verbs }')
say "curl's commands of a login send: $curl_commands; exchanges after the greeting: $curl_exchanges"

# --- A 100 MiB attachment in clear ----------------------------------------------------------------
attach_sends=()
attach_curls=()
oursAttach() {
    attach_sends+=("$(ours "$work/attach_send.log" "$address" "$work/small.txt" --attach "$work/attachment.bin")")
}
curlAttach() {
    attach_curls+=("$(timed curl -sS "smtp://$address:25" --mail-from a@example.org --mail-rcpt b@example.org \
        -F "=@$work/attachment.bin;encoder=base64")")
}
for i in $(seq "$runs"); do
    say "Attachment send $i of $runs (load $(load))"
    pair "$i" oursAttach curlAttach
done
steps "attachment send" "$work/attach_send.log"

# --- The same with a token the run holds -----------------------------------------------------------
oauth_sends=()
oauth_curls=()
oursToken() {
    oauth_sends+=("$(ours "$work/oauth_send.log" "$address:587" "$work/small.txt" --security starttls \
        --ca-file "$tls/ca.crt" --user "$mta_user" --token-file "$mta_token_file" \
        --authorization-server "https://$address:8443")")
}
curlToken1() { oauth_curls+=("$(timed curlToken -sS)"); }
for i in $(seq "$runs"); do
    say "Token send $i of $runs (load $(load))"
    pair "$i" oursToken curlToken1
done
steps "token send" "$work/oauth_send.log"

# The servers are done with: stopped now, so that they take nothing from the start-up figures.
stop "$mta_pid"
mta_pid=
stop "$stunnel_pid"
stunnel_pid=

# --- Start-up under Xvfb ---------------------------------------------------------------------------
rm -rf "$XDG_CONFIG_HOME"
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
    say "Start-up $i of $runs (load $(load))"
    read -r ours _ < <("$bin/first_paint_timer" "$bin/quillpost_first_paint" 2>>"$work/paint.log") \
        || die "no first paint from the program"
    read -r bare _ < <("$bin/first_paint_timer" "$bin/bare_qt_first_paint" "$widgets" 2>>"$work/paint.log") \
        || die "no first paint from the bare window"
    paints+=("$ours $bare")
done

# --- Pasting into the message box (offscreen) ------------------------------------------------------
# One run each: the slowest cases take seconds, and a stall is a stall.
say "Pasting (load $(load))"
rm -rf "$XDG_CONFIG_HOME"
paste_lines=$(QT_QPA_PLATFORM=offscreen "$bin/bench_paste" 2>>"$work/paste.log") \
    || die "a pasted text did not arrive exact: $paste_lines"

# --- Figures ---------------------------------------------------------------------------------------
say "Load average at the end: $(load)"
# paste_<case>_max_stall_ms  the longest the window was held by one paste    target < 500
paste_status=0
while read -r figure _; do
    name=${figure%%=*}
    value=${figure#*=}
    echo "$name: $value"
    awk -v v="$value" 'BEGIN { exit !(v < 500) }' || paste_status=3
done <<<"$paste_lines"
{
    printf 'send %s\n' "${sends[@]}"
    printf 'curl %s\n' "${curls[@]}"
    printf 'raw %s\n' "${raws[@]}"
    printf 'tls_send %s\n' "${tls_sends[@]}"
    printf 'tls_curl %s\n' "${tls_curls[@]}"
    printf 'small_send %s\n' "${small_sends[@]}"
    printf 'small_curl %s\n' "${small_curls[@]}"
    printf 'curl_commands %s %s\n' "$curl_lines" "$curl_exchanges"
    printf 'paint %s\n' "${paints[@]}"
    printf 'attach_send %s\n' "${attach_sends[@]}"
    printf 'attach_curl %s\n' "${attach_curls[@]}"
    printf 'oauth_send %s\n' "${oauth_sends[@]}"
    printf 'oauth_curl %s\n' "${oauth_curls[@]}"
} | "$python" "$here/figures.py" || exit $?
exit "$paste_status"
