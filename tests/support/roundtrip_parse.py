#!/usr/bin/python3
"""Reads messages as they would follow DATA and reports what a mail reader makes of them.

This is the independent side of the encoder's round-trip test: it undoes the SMTP transparency
dots itself (RFC 5321 4.5.2) and leaves the rest to Python's own email package.

Input (the file named as the first argument): a JSON list of base64 strings, the DATA bytes of each
case, end marker included. Output on stdout: a JSON list with, for each case, "from", "to",
"cc", "subject" and "body" as decoded text (an absent To or Cc as "") (body with its line breaks as "\n"), and "errors", a list of
problems found on the wire or by the parser. A multipart message's body is its first part's text,
and "attachments" lists the other parts: "filename", "content_type", "size" and "sha256" of the
decoded bytes; it is empty for a message of one part.
"""
import base64
import hashlib
import email
import email.policy
import json
import sys

MAX_LINE = 1000  # octets, CR LF included (RFC 5321 4.5.3.1.6)
MAX_QP_LINE = 76  # characters, CR LF excluded (RFC 2045 6.7)


def wire_lines(data, errors):
    """The lines before the end marker, without their CR LF, dots undone."""
    if not data.endswith(b"\r\n.\r\n"):
        errors.append("does not end with CR LF . CR LF")
        return []
    lines = data[:-3].split(b"\r\n")[:-1]
    for number, line in enumerate(lines):
        if b"\r" in line or b"\n" in line:
            errors.append("bare CR or LF in line %d" % number)
        if len(line) + 2 > MAX_LINE:
            errors.append("line %d has %d octets" % (number, len(line) + 2))
        if line == b".":
            errors.append("lone dot in line %d ends the data early" % number)
    return [line[1:] if line.startswith(b".") else line for line in lines]


def header_checks(header_lines, errors):
    # Without the SMTPUTF8 extension, which a HELO client cannot have, header lines are ASCII
    # (RFC 5322 2.2); text beyond it travels as encoded words.
    for number, line in enumerate(header_lines):
        if any(octet >= 0x80 for octet in line):
            errors.append("8-bit octets in header line %d: %r" % (number, line[:60]))


def header_text(message, name, errors):
    header = message.get(name)
    if header is None:
        errors.append("no %s header" % name)
        return None
    errors.extend("%s: %r" % (name, defect) for defect in header.defects)
    return str(header)


def optional_header_text(message, name, errors):
    """As header_text, for a field the message may lack (To beside Cc, Cc): empty when absent."""
    return header_text(message, name, errors) if message.get(name) is not None else ""


def body_checks(message, raw_body_lines, errors):
    encoding = message.get("Content-Transfer-Encoding", "").lower()
    if encoding == "7bit" and any(octet >= 0x80 for line in raw_body_lines for octet in line):
        errors.append("8-bit octets in a 7bit body")
    if encoding == "quoted-printable":
        for number, line in enumerate(raw_body_lines):
            if len(line) > MAX_QP_LINE:
                errors.append("quoted-printable body line %d has %d characters" % (number, len(line)))


def parse(data):
    errors = []
    lines = wire_lines(data, errors)
    unstuffed = b"".join(line + b"\r\n" for line in lines)
    message = email.message_from_bytes(unstuffed, policy=email.policy.default)
    errors.extend("parser: %r" % defect for defect in message.defects)

    header_end = lines.index(b"") if b"" in lines else len(lines)
    header_checks(lines[:header_end], errors)
    body_checks(message, lines[header_end + 1:], errors)

    text = message
    attachments = []
    if message.is_multipart():
        parts = list(message.iter_parts())
        if not parts:
            errors.append("multipart with no parts")
            parts = [message]
        text = parts[0]
        errors.extend("text part: %r" % defect for defect in text.defects)
        body_checks(text, [], errors)
        for part in parts[1:]:
            errors.extend("%s: %r" % (part.get_filename(), defect) for defect in part.defects)
            if part.get("Content-Transfer-Encoding", "").lower() != "base64":
                errors.append("%s is not base64" % part.get_filename())
            data = part.get_payload(decode=True) or b""
            attachments.append({"filename": part.get_filename(), "content_type": part.get_content_type(),
                                "disposition": part.get_content_disposition(),
                                "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    payload = text.get_payload(decode=True) or b""
    charset = text.get_content_charset() or "us-ascii"
    try:
        body = payload.decode(charset)
    except (LookupError, UnicodeDecodeError) as error:
        errors.append("body does not decode as %s: %s" % (charset, error))
        body = payload.decode("utf-8", "replace")
    if "\r" in body.replace("\r\n", "") or "\n" in body.replace("\r\n", ""):
        errors.append("bare CR or LF in the decoded body")
    return {"from": header_text(message, "From", errors), "to": optional_header_text(message, "To", errors),
            "cc": optional_header_text(message, "Cc", errors),
            "subject": header_text(message, "Subject", errors), "body": body.replace("\r\n", "\n"), "attachments": attachments, "errors": errors}


def main():
    with open(sys.argv[1], encoding="ascii") as source:
        cases = json.load(source)
    results = [parse(base64.b64decode(case)) for case in cases]
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
