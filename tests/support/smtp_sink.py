#!/usr/bin/python3
"""A real SMTP server for the tests, and a decoder for what real servers saved.

  smtp_sink.py serve HOST PORT FOLDER
      Receives mail on HOST:PORT with aiosmtpd. For the Nth message it writes into FOLDER:
      N.raw (the DATA bytes as received, leading dots undone), N.body (the body, transfer encoding
      undone) and last N.json (envelope and decoded headers). Prints "ready" once listening and
      stops on SIGTERM.

  smtp_sink.py decode DUMP OUTBASE
      Reads a message file that Postfix's smtp-sink dumped (LF line ends, one blank line after the
      message) and writes OUTBASE.body and OUTBASE.json as above, the body with CR LF line ends.
"""
import asyncio
import email
import email.policy
import json
import os
import signal
import sys


def save(raw, base, envelope):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    with open(base + ".body", "wb") as f:
        f.write(message.get_payload(decode=True) or b"")
    info = dict(envelope)
    for name in ("subject", "from", "to", "message-id", "content-transfer-encoding"):
        info[name] = str(message[name]) if message[name] is not None else None
    info["defects"] = [type(d).__name__ for d in message.defects]
    info["headers"] = list(message.keys())
    # Written last and renamed into place, so a test that sees it sees everything.
    with open(base + ".json.tmp", "w", encoding="utf-8") as f:
        json.dump(info, f, ensure_ascii=False)
    os.replace(base + ".json.tmp", base + ".json")


class Saver:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".raw", "wb") as f:
            f.write(envelope.original_content)
        save(envelope.original_content, base,
             {"helo": session.host_name, "mail_from": envelope.mail_from,
              "rcpt_tos": envelope.rcpt_tos})
        return "250 Message accepted for delivery"


async def serve(host, port, folder):
    from aiosmtpd.smtp import SMTP

    loop = asyncio.get_running_loop()
    saver = Saver(folder)
    # A fixed host name: the default would look the machine's name up in the DNS.
    server = await loop.create_server(lambda: SMTP(saver, hostname="sink.test"), host, port)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    print("ready", flush=True)
    await stop.wait()
    server.close()


def decode(dump, outbase):
    with open(dump, "rb") as f:
        text = f.read()
    if text.endswith(b"\n\n"):
        text = text[:-1]
    save(text.replace(b"\n", b"\r\n"), outbase, {})


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        asyncio.run(serve(sys.argv[2], int(sys.argv[3]), sys.argv[4]))
    elif sys.argv[1] == "decode":
        decode(sys.argv[2], sys.argv[3])
