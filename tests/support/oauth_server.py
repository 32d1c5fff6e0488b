#!/usr/bin/python3
"""An OAuth2 authorization server for the tests, on oauthlib's server classes, over HTTPS.

  oauth_server.py HOST PORT --cert FILE --key FILE [--client-id ID]

  GET  /authorize   the authorization code grant with PKCE (S256 only). There is no page to click:
                    the request is consented at once and answered with a redirect to the client's
                    loopback address; "deny=1" in the query declines it (error=access_denied).
                    login_hint names the user (else alice@example.org).
  POST /token       authorization_code and refresh_token grants for the public client ID; refresh
                    tokens rotate (the old one is revoked) and always hold "+", "/" and "=".
  POST /introspect  RFC 7662 for a mail server: {"active": true, "username": USER} for a live access
                    token, {"active": false} otherwise.
  POST /revoke      token=T revokes an access or refresh token (for tests that need one revoked).

Prints "ready" once listening, stops on SIGTERM. Logs nothing: every request carries a secret.
"""
import argparse
import base64
import json
import os
import secrets
import signal
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from oauthlib.oauth2 import RequestValidator, WebApplicationServer
from oauthlib.oauth2.rfc6749 import errors

DEFAULT_USER = "alice@example.org"


def refresh_token_generator(request):
    # Base64 with its "+", "/" and "=" kept, so a client that does not encode them fails.
    return "rt+" + base64.b64encode(os.urandom(19)).decode() + "/="


class Validator(RequestValidator):
    def __init__(self, client_id):
        self.client_id = client_id
        self.lock = threading.Lock()
        self.codes = {}          # code -> dict
        self.access = {}         # access token -> user
        self.refresh = {}        # refresh token -> (user, scopes)

    # Clients: one public client, any loopback redirect.
    def validate_client_id(self, client_id, request, *args, **kwargs):
        return client_id == self.client_id

    def client_authentication_required(self, request, *args, **kwargs):
        return False

    def authenticate_client_id(self, client_id, request, *args, **kwargs):
        if client_id != self.client_id:
            return False
        request.client = type("Client", (), {"client_id": client_id})()
        return True

    def validate_redirect_uri(self, client_id, redirect_uri, request, *args, **kwargs):
        parts = urllib.parse.urlsplit(redirect_uri)
        return parts.scheme == "http" and parts.hostname in ("127.0.0.1", "localhost") and parts.port

    def get_default_redirect_uri(self, client_id, request, *args, **kwargs):
        return None

    def validate_response_type(self, client_id, response_type, client, request, *args, **kwargs):
        return response_type == "code"

    def validate_scopes(self, client_id, scopes, client, request, *args, **kwargs):
        return True

    def get_default_scopes(self, client_id, request, *args, **kwargs):
        return ["mail"]

    def is_pkce_required(self, client_id, request):
        return True

    # Codes.
    def save_authorization_code(self, client_id, code, request, *args, **kwargs):
        with self.lock:
            self.codes[code["code"]] = {
                "client_id": client_id, "redirect_uri": request.redirect_uri,
                "challenge": request.code_challenge, "method": request.code_challenge_method,
                "user": request.user, "scopes": request.scopes}

    def get_code_challenge(self, code, request):
        entry = self.codes.get(code)
        return entry["challenge"] if entry else None

    def get_code_challenge_method(self, code, request):
        entry = self.codes.get(code)
        return entry["method"] if entry else None

    def validate_code(self, client_id, code, client, request, *args, **kwargs):
        entry = self.codes.get(code)
        if not entry or entry["client_id"] != client_id:
            return False
        request.user, request.scopes = entry["user"], entry["scopes"]
        return True

    def confirm_redirect_uri(self, client_id, code, redirect_uri, client, request, *args, **kwargs):
        entry = self.codes.get(code)
        return entry is not None and entry["redirect_uri"] == redirect_uri

    def invalidate_authorization_code(self, client_id, code, request, *args, **kwargs):
        with self.lock:
            self.codes.pop(code, None)

    def validate_grant_type(self, client_id, grant_type, client, request, *args, **kwargs):
        return grant_type in ("authorization_code", "refresh_token")

    # Tokens.
    def save_bearer_token(self, token, request, *args, **kwargs):
        with self.lock:
            self.access[token["access_token"]] = request.user
            if "refresh_token" in token:
                self.refresh[token["refresh_token"]] = (request.user, request.scopes)

    def rotate_refresh_token(self, request):
        return True

    def validate_refresh_token(self, refresh_token, client, request, *args, **kwargs):
        with self.lock:
            entry = self.refresh.get(refresh_token)
            if entry is None:
                return False
            # Rotation: the one used is spent.
            del self.refresh[refresh_token]
        request.user = entry[0]
        request.refresh_scopes = entry[1]
        return True

    def get_original_scopes(self, refresh_token, request, *args, **kwargs):
        return getattr(request, "refresh_scopes", ["mail"])

    def is_within_original_scope(self, request_scopes, refresh_token, request, *args, **kwargs):
        return True

    def revoke(self, token):
        with self.lock:
            self.access.pop(token, None)
            self.refresh.pop(token, None)


def only_s256(request):
    # A missing method would silently mean "plain" in oauthlib.
    if request.code_challenge_method != "S256":
        raise errors.UnsupportedCodeChallengeMethodError(request=request)
    return {}


class Handler(BaseHTTPRequestHandler):
    server_version = "TestAuthorizationServer"

    def log_message(self, format, *args):
        pass

    def answer(self, status, headers, body):
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        data = body.encode() if isinstance(body, str) else (body or b"")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path != "/authorize":
            return self.answer(404, {}, "")
        oauth = self.server.oauth
        params = dict(urllib.parse.parse_qsl(query))
        uri = "https://%s:%d%s" % (self.server.server_address[0], self.server.server_address[1], self.path)
        try:
            scopes, info = oauth.validate_authorization_request(uri, "GET")
        except errors.FatalClientError as e:
            # No redirect for an unknown client or redirect address (RFC 6749 4.1.2.1).
            return self.answer(e.status_code, {"Content-Type": "application/json"}, e.json)
        except errors.OAuth2Error as e:
            return self.answer(302, {"Location": e.in_uri(e.redirect_uri)}, "")
        if params.get("deny") == "1":
            error = errors.AccessDeniedError(description="The user declined.", state=info.get("state"))
            return self.answer(302, {"Location": error.in_uri(info["redirect_uri"])}, "")
        user = params.get("login_hint") or DEFAULT_USER
        headers, body, status = oauth.create_authorization_response(
            uri, "GET", scopes=scopes, credentials={"user": user})
        self.answer(status, headers, body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode()
        uri = "https://%s:%d%s" % (self.server.server_address[0], self.server.server_address[1], self.path)
        validator = self.server.validator
        if self.path == "/token":
            headers, answer, status = self.server.oauth.create_token_response(
                uri, "POST", body, dict(self.headers))
            return self.answer(status, headers, answer)
        form = dict(urllib.parse.parse_qsl(body))
        if self.path == "/introspect":
            user = validator.access.get(form.get("token", ""))
            result = {"active": True, "username": user} if user else {"active": False}
            return self.answer(200, {"Content-Type": "application/json"}, json.dumps(result))
        if self.path == "/revoke":
            validator.revoke(form.get("token", ""))
            return self.answer(200, {}, "")
        self.answer(404, {}, "")


def main(argv, validator_class=None, handler_class=None, prog="oauth_server.py"):
    # A script that extends this server (oauth_server_recording.py) starts it here with its own classes.
    validator_class = validator_class or Validator
    handler_class = handler_class or Handler
    parser = argparse.ArgumentParser(prog=prog)
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--client-id", default="quillpost-test")
    args = parser.parse_args(argv)

    validator = validator_class(args.client_id)
    oauth = WebApplicationServer(validator, token_expires_in=3600,
                                 refresh_token_generator=refresh_token_generator)
    oauth.auth_grant.custom_validators.pre_auth.append(only_s256)
    server = ThreadingHTTPServer((args.host, args.port), handler_class)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.validator, server.oauth = validator, oauth
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1:])
