#!/usr/bin/python3
"""A real SMTP server for the tests, and a decoder for what real servers saved.

  smtp_sink.py serve HOST PORT FOLDER [--tls starttls|implicit --cert FILE --key FILE]
                                      [--login FILE [--token [--introspect URL --introspect-ca FILE]]] [--smtputf8] [--refuse ADDRESS]...
      Receives mail on HOST:PORT with aiosmtpd. For the Nth message it writes into FOLDER:
      N.raw (the DATA bytes as received, leading dots undone), N.body (the body, transfer encoding
      undone) and last N.json (envelope, decoded headers, "tls": the TLS version that carried it
      or null, "login": the user who logged in or null). Prints "ready" once listening and stops
      on SIGTERM.
      --tls starttls: STARTTLS is offered and required before anything else; --tls implicit: TLS
      from the first byte. --login FILE: AUTH is required; FILE holds the user on its first line
      and the password on its second, so the password is never on a command line.
      --introspect URL, --introspect-ca FILE: with --token, a token is good when the authorization
      server's introspection address (trusting that CA) says it is active for the user.
      --token: the login file's second line is an OAuth2 access token, taken only with OAUTHBEARER
      (RFC 7628, which must also name HOST and PORT) and XOAUTH2; PLAIN and LOGIN are offered
      and always refuse. A wrong token is refused as providers do: a 334 with base64 JSON, then
      535 once the client has answered it as its mechanism requires (501 otherwise).
      --smtputf8: SMTPUTF8 is offered (RFC 6531). --refuse ADDRESS: RCPT TO for that address is
      answered "550 5.1.1"; may be given more than once. N.json also holds "mail_options", the
      parameters of MAIL FROM.

  smtp_sink.py decode DUMP OUTBASE
      Reads a message file that Postfix's smtp-sink dumped (LF line ends, one blank line after the
      message) and writes OUTBASE.body and OUTBASE.json as above, the body with CR LF line ends;
      the envelope ("mail_from", "rcpt_tos") comes from the X-Mail-Args and X-Rcpt-Args lines that
      smtp-sink puts ahead of the message.
"""
import argparse
import asyncio
import email
import email.policy
import hmac
import json
import logging
import os
import re
import signal
import ssl
import sys
import urllib.parse
import warnings


def save(raw, base, envelope):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    with open(base + ".body", "wb") as f:
        f.write(message.get_payload(decode=True) or b"")
    info = dict(envelope)
    for name in ("subject", "from", "to", "cc", "message-id", "content-transfer-encoding"):
        info[name] = str(message[name]) if message[name] is not None else None
    info["defects"] = [type(d).__name__ for d in message.defects]
    info["headers"] = list(message.keys())
    # Written last and renamed into place, so a test that sees it sees everything.
    with open(base + ".json.tmp", "w", encoding="utf-8") as f:
        json.dump(info, f, ensure_ascii=False)
    os.replace(base + ".json.tmp", base + ".json")


class Saver:
    def __init__(self, folder, refused=()):
        self.folder = folder
        self.count = 0
        self.refused = set(refused)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".raw", "wb") as f:
            f.write(envelope.original_content)
        tls = server.transport.get_extra_info("ssl_object")
        save(envelope.original_content, base,
             {"helo": session.host_name, "mail_from": envelope.mail_from,
              "rcpt_tos": envelope.rcpt_tos, "mail_options": envelope.mail_options,
              "tls": tls.version() if tls is not None else None,
              "login": session.auth_data if session.authenticated else None})
        return "250 Message accepted for delivery"


class Authenticator:
    """Accepts one user and password, compared in constant time; the password is never logged."""

    def __init__(self, path):
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")
        self.user, self.password = lines[0], lines[1]

    def __call__(self, server, session, envelope, mechanism, auth_data):
        from aiosmtpd.smtp import AuthResult, LoginPassword

        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        user_ok = hmac.compare_digest(auth_data.login, self.user)
        password_ok = hmac.compare_digest(auth_data.password, self.password)
        if user_ok and password_ok:
            return AuthResult(success=True, auth_data=self.user.decode("utf-8", "replace"))
        return AuthResult(success=False, handled=False)


class TokenSaver(Saver):
    """A Saver whose server takes a bearer token with OAUTHBEARER and XOAUTH2 (aiosmtpd finds the
    auth_ methods on its handler)."""

    def __init__(self, folder, refused, login_path, host, port, introspect=None, introspect_ca=None):
        super().__init__(folder, refused)
        with open(login_path, "rb") as f:
            lines = f.read().split(b"\n")
        self.user, self.token = lines[0], lines[1]
        self.host, self.port = host.encode(), str(port).encode()
        # With an introspection address the token is whatever the authorization server says is
        # active for the user (RFC 7662), as Dovecot's oauth2 passdb checks it.
        self.introspect, self.introspect_ca = introspect, introspect_ca

    def _active(self, user, token):
        import urllib.request

        if not token.startswith(b"Bearer "):
            return False
        context = ssl.create_default_context(cafile=self.introspect_ca)
        data = urllib.parse.urlencode({"token": token[len(b"Bearer "):].decode("utf-8", "replace")}).encode()
        try:
            with urllib.request.urlopen(self.introspect, data=data, context=context, timeout=10) as reply:
                answer = json.loads(reply.read())
        except (OSError, ValueError):
            return False
        return answer.get("active") is True and answer.get("username", "").encode() == user

    async def _response(self, server, args):
        from base64 import b64decode
        from aiosmtpd.smtp import MISSING

        if len(args) == 1:
            response = await server.challenge_auth("")
            return None if response is MISSING else response
        try:
            return b64decode(args[1].encode(), validate=True)
        except ValueError:
            await server.push("501 5.5.2 Can't decode base64")
            return None

    async def _check(self, server, user, token, extra_ok, error, expected_answer):
        from aiosmtpd.smtp import AuthResult, MISSING

        if self.introspect:
            good = user == self.user and await asyncio.get_running_loop().run_in_executor(
                None, self._active, user, token)
        else:
            good = user == self.user and hmac.compare_digest(token, b"Bearer " + self.token)
        if good and extra_ok:
            return AuthResult(success=True, auth_data=self.user.decode("utf-8", "replace"))
        answer = await server.challenge_auth(json.dumps(error))
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        if answer != expected_answer:
            return AuthResult(success=False, handled=False, message="501 5.5.2 Wrong answer to the error")
        return AuthResult(success=False, handled=False)

    async def auth_OAUTHBEARER(self, server, args):
        from aiosmtpd.smtp import AuthResult

        message = await self._response(server, args)
        if message is None:
            return AuthResult(success=False, handled=True)
        header, _, rest = message.partition(b"\x01")
        fields = dict(f.partition(b"=")[::2] for f in rest.split(b"\x01") if f)
        user = header[len(b"n,a="):-1] if header.startswith(b"n,a=") and header.endswith(b",") else None
        if user is not None:
            user = user.replace(b"=2C", b",").replace(b"=3D", b"=")
        named = fields.get(b"host") == self.host and fields.get(b"port") == self.port
        return await self._check(server, user, fields.get(b"auth", b""), named and rest.endswith(b"\x01\x01"),
                                 {"status": "invalid_token", "scope": "mail"}, b"\x01")

    async def auth_XOAUTH2(self, server, args):
        from aiosmtpd.smtp import AuthResult

        message = await self._response(server, args)
        if message is None:
            return AuthResult(success=False, handled=True)
        fields = dict(f.partition(b"=")[::2] for f in message.split(b"\x01") if f)
        return await self._check(server, fields.get(b"user"), fields.get(b"auth", b""),
                                 message.endswith(b"\x01\x01"),
                                 {"status": "401", "schemes": "bearer", "scope": "mail"}, b"")


def refuse_passwords(server, session, envelope, mechanism, auth_data):
    from aiosmtpd.smtp import AuthResult

    return AuthResult(success=False, handled=False)


def server_options(args):
    """aiosmtpd's SMTP arguments, and the context for a listener that is TLS from the start."""
    options = {"hostname": "sink.test"}  # fixed: the default would ask the DNS for the machine's name
    if args.smtputf8:
        options["enable_SMTPUTF8"] = True
    context = None
    if args.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    if args.tls == "starttls":
        options.update(tls_context=context, require_starttls=True)
    if args.login:
        authenticator = refuse_passwords if args.token else Authenticator(args.login)
        options.update(auth_required=True, authenticator=authenticator)
        if args.tls == "implicit":
            # aiosmtpd cannot see that the listener is TLS and would hide AUTH.
            options["auth_require_tls"] = False
        if args.exclude_auth:
            options["auth_exclude_mechanism"] = args.exclude_auth
    return options, context if args.tls == "implicit" else None


async def serve(args):
    from aiosmtpd.smtp import SMTP

    # aiosmtpd warns about AUTH without STARTTLS (implicit TLS is no such case) and about its own
    # deprecated login_data on every login; errors still show.
    warnings.filterwarnings("ignore", message="Requiring AUTH while not requiring TLS")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    loop = asyncio.get_running_loop()
    if args.token:
        saver = TokenSaver(args.folder, args.refuse, args.login, args.host, args.port, args.introspect,
                           args.introspect_ca)
    else:
        saver = Saver(args.folder, args.refuse)
    options, implicit_context = server_options(args)
    server = await loop.create_server(lambda: SMTP(saver, **options), args.host, args.port,
                                      ssl=implicit_context)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    print("ready", flush=True)
    await stop.wait()
    server.close()


def dump_envelope(text):
    head = text.split(b"\n\n", 1)[0].decode("utf-8", "replace")
    mail = re.search(r"^X-Mail-Args: <([^>]*)>", head, re.MULTILINE)
    return {"mail_from": mail.group(1) if mail else None,
            "rcpt_tos": re.findall(r"^X-Rcpt-Args: <([^>]*)>", head, re.MULTILINE)}


def decode(dump, outbase):
    with open(dump, "rb") as f:
        text = f.read()
    if text.endswith(b"\n\n"):
        text = text[:-1]
    save(text.replace(b"\n", b"\r\n"), outbase, dump_envelope(text))


def serve_arguments(argv):
    parser = argparse.ArgumentParser(prog="smtp_sink.py serve")
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("folder")
    parser.add_argument("--tls", choices=("starttls", "implicit"))
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--login")
    parser.add_argument("--exclude-auth", action="append", default=[])
    parser.add_argument("--token", action="store_true")
    parser.add_argument("--introspect")
    parser.add_argument("--introspect-ca")
    parser.add_argument("--smtputf8", action="store_true")
    parser.add_argument("--refuse", action="append", default=[])
    args = parser.parse_args(argv)
    if args.tls and not (args.cert and args.key):
        parser.error("--tls needs --cert and --key")
    if args.token and not args.login:
        parser.error("--token needs --login")
    return args


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        asyncio.run(serve(serve_arguments(sys.argv[2:])))
    elif sys.argv[1] == "decode":
        decode(sys.argv[2], sys.argv[3])
