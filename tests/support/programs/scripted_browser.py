#!/usr/bin/python3
"""A web browser for the OAuth2 tests, started by the program under test through $BROWSER (by
xdg-open where it is installed, else by Qt itself) with the sign-in address as its one argument.

It trusts the tests' CA only (QP_BROWSER_CA), fetches the sign-in address, takes the provider's
redirect to the program's loopback listener and fetches that too, as a person who consents does.
With QP_BROWSER_REFUSE=1 it opens nothing and fails, for the cases where no browser may be needed.

Every run appends one line to QP_BROWSER_LOG: "opened", then "refused", or the two answers' status
codes and the last page's text, and the name of the process that started it. Neither an address nor a query is logged: the redirect carries the
authorization code.
"""
import http.client
import os
import ssl
import sys
import urllib.parse


def starter():
    # xdg-open where it ran us; Qt's own start leaves no parent of note.
    try:
        with open("/proc/%d/comm" % os.getppid(), encoding="utf-8") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def log(line):
    with open(os.environ["QP_BROWSER_LOG"], "a", encoding="utf-8") as out:
        out.write("%s (started by %s)\n" % (line, starter()))


def get(url, context):
    parts = urllib.parse.urlsplit(url)
    target = parts.path or "/"
    if parts.query:
        target += "?" + parts.query
    if parts.scheme == "https":
        connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=20)
    else:
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=20)
    try:
        connection.request("GET", target)
        answer = connection.getresponse()
        return answer.status, answer.getheader("Location"), answer.read().decode("utf-8", "replace")
    finally:
        connection.close()


def main(argv):
    if len(argv) != 1:
        log("opened with %d arguments" % len(argv))
        return 2
    if os.environ.get("QP_BROWSER_REFUSE") == "1":
        log("opened refused")
        return 1
    context = ssl.create_default_context(cafile=os.environ["QP_BROWSER_CA"])
    try:
        status, location, page = get(argv[0], context)
        if status != 302 or not location:
            # The provider's own page, as a person would read it (an unknown client gets no redirect).
            log("opened authorize=%d no-redirect page=%s" % (status, " ".join(page.split())))
            return 0
        status2, _, page = get(location, None)
    except (OSError, ssl.SSLError, http.client.HTTPException) as error:
        log("opened failed: %s" % type(error).__name__)
        return 1
    log("opened authorize=%d listener=%d page=%s" % (status, status2, " ".join(page.split())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
