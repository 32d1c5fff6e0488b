#!/usr/bin/python3
"""The tests' authorization server (oauth_server.py) that also remembers every secret it saw or
issued, so a test can look for them where none may be: authorization codes, PKCE verifiers, access
and refresh tokens and client secrets.

  oauth_server_recording.py HOST PORT --cert FILE --key FILE [--client-id ID]

Besides oauth_server.py's addresses:
  GET /issued   {"secrets": [...]}: everything remembered so far, for the test that started it
                (on loopback, over HTTPS with the tests' CA, never logged).
"""
import json
import os
import sys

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


class RecordingHandler(oauth_server.Handler):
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
