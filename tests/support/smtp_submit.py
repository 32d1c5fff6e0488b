#!/usr/bin/python3
"""A known-good SMTP client for proving a test server: Python's smtplib sends one message.

  smtp_submit.py HOST PORT SECURITY HELO FROM TO [--ehlo] [--cafile CA] [--user USER]

SECURITY is plain, starttls or tls (TLS from the first byte). The greeting is HELO HELO, or EHLO
HELO with --ehlo (a login needs EHLO). With --user the password is the first line of standard input:
never an argument, which every user of the machine could read.

Prints one JSON line: the step that ended the dialogue (helo, starttls, auth, mail, rcpt, data, or
done after the message was accepted) with the server's reply code and text; for done the text is
the marker in the message's Subject and Message-ID. Failures without a reply (refused connection,
bad certificate, STARTTLS not offered) give code 0. Nothing else is printed, and never the password.
"""
import json
import smtplib
import ssl
import sys
import uuid


def result(step, code, text):
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    print(json.dumps({"step": step, "code": code, "text": text}), flush=True)
    return 0


def message(sender, recipient):
    # The Message-ID lets a test find this very message in the mailbox.
    marker = uuid.uuid4().hex
    return marker, (
        f"From: {sender}\r\nTo: {recipient}\r\nSubject: Test {marker}\r\n"
        f"Message-ID: <{marker}@quillpost.test>\r\n\r\nHello from the test client.\r\n"
    ).encode()


def greet(client, name, ehlo):
    code, text = client.ehlo(name) if ehlo else client.helo(name)
    return code == 250, code, text


def send(args, password):
    host, port, security, helo, sender, recipient = args[:6]
    ehlo = "--ehlo" in args
    cafile = args[args.index("--cafile") + 1] if "--cafile" in args else None
    user = args[args.index("--user") + 1] if "--user" in args else None
    context = ssl.create_default_context(cafile=cafile) if security != "plain" else None
    try:
        if security == "tls":
            client = smtplib.SMTP_SSL(host, int(port), context=context, timeout=30)
        else:
            client = smtplib.SMTP(host, int(port), timeout=30)
    except (OSError, smtplib.SMTPException) as error:
        return result("connect", 0, str(error))
    with client:
        ok, code, text = greet(client, helo, ehlo)
        if not ok:
            return result("helo", code, text)
        if security == "starttls":
            try:
                client.starttls(context=context)
            except smtplib.SMTPResponseException as error:
                return result("starttls", error.smtp_code, error.smtp_error)
            except (OSError, smtplib.SMTPException) as error:
                return result("starttls", 0, str(error))
            ok, code, text = greet(client, helo, ehlo)
            if not ok:
                return result("helo", code, text)
        if user is not None:
            try:
                code, text = client.login(user, password)
            except smtplib.SMTPAuthenticationError as error:
                return result("auth", error.smtp_code, error.smtp_error)
            except smtplib.SMTPNotSupportedError as error:
                return result("auth", 0, str(error))
        marker, data = message(sender, recipient)
        try:
            client.sendmail(sender, [recipient], data)
        except smtplib.SMTPSenderRefused as error:
            return result("mail", error.smtp_code, error.smtp_error)
        except smtplib.SMTPRecipientsRefused as error:
            code, text = error.recipients[recipient]
            return result("rcpt", code, text)
        except smtplib.SMTPDataError as error:
            return result("data", error.smtp_code, error.smtp_error)
        except (OSError, smtplib.SMTPException) as error:
            return result("data", 0, str(error))
        return result("done", 250, marker)


def main():
    args = sys.argv[1:]
    password = sys.stdin.readline().rstrip("\r\n") if "--user" in args else None
    return send(args, password)


if __name__ == "__main__":
    sys.exit(main())
