#!/usr/bin/python3
"""The tests' authorization server (oauth_server.py) that also remembers every secret it saw or
issued, so a test can look for them where none may be: authorization codes, PKCE verifiers, access
and refresh tokens and client secrets.

  oauth_server_recording.py HOST PORT --cert FILE --key FILE [--client-id ID]

Every secret field of every token request body is recorded too, granted or refused.

Besides oauth_server.py's addresses:
  GET /issued   {"secrets": [...]}: everything remembered so far, for the test that started it
                (on loopback, over HTTPS with the tests' CA, never logged).
"""
import io
import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oauth_server  # noqa: E402


class RecordingValidator(oauth_server.Validator):
    def __init__(self, client_id):
        super().__init__(client_id)
        self.seen = set()

    def remember(self, *values):
        with self.lock:
            self.seen.update(v for v in values if v)

    def save_authorization_code(self, client_id, code, request, *args, **kwargs):
        self.remember(code.get("code"))
        super().save_authorization_code(client_id, code, request, *args, **kwargs)

    def save_bearer_token(self, token, request, *args, **kwargs):
        self.remember(token.get("access_token"), token.get("refresh_token"),
                      getattr(request, "code_verifier", None), getattr(request, "client_secret", None),
                      getattr(request, "refresh_token", None))
        super().save_bearer_token(token, request, *args, **kwargs)

    def authenticate_client_id(self, client_id, request, *args, **kwargs):
        # A client secret sent along is remembered even when the request is refused.
        self.remember(getattr(request, "client_secret", None))
        return super().authenticate_client_id(client_id, request, *args, **kwargs)


# The fields of a token request that carry a secret, recorded from every request body as it came,
# whether the request was granted or refused (a refresh token the server never issued included).
SECRET_FIELDS = ("code", "code_verifier", "refresh_token", "client_secret")


class RecordingHandler(oauth_server.Handler):
    def do_POST(self):
        if self.path != "/token":
            return super().do_POST()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        form = urllib.parse.parse_qs(body.decode(errors="replace"))
        self.server.validator.remember(*(value for name in SECRET_FIELDS for value in form.get(name, [])))
        # The base class reads the body itself: hand it the bytes again.
        stream, self.rfile = self.rfile, io.BytesIO(body)
        try:
            return super().do_POST()
        finally:
            self.rfile = stream

    def do_GET(self):
        if self.path == "/issued":
            with self.server.validator.lock:
                body = json.dumps({"secrets": sorted(self.server.validator.seen)})
            return self.answer(200, {"Content-Type": "application/json"}, body)
        return super().do_GET()


def main(argv):
    oauth_server.main(argv, RecordingValidator, RecordingHandler, prog="oauth_server_recording.py")


if __name__ == "__main__":
    main(sys.argv[1:])
