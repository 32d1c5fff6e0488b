#!/usr/bin/python3
"""An aiosmtpd server that refuses every recipient with 550, for the compose window's error path.

  refusing_smtp_server.py HOST PORT
      Prints "ready" once listening and stops on SIGTERM.
"""
import asyncio
import signal
import sys


class RefuseRecipients:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        return "550 5.1.1 <%s>: Recipient address rejected" % address


async def serve(host, port):
    from aiosmtpd.smtp import SMTP

    loop = asyncio.get_running_loop()
    # A fixed host name: the default would look the machine's name up in the DNS.
    server = await loop.create_server(lambda: SMTP(RefuseRecipients(), hostname="refuse.test"), host, port)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    print("ready", flush=True)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(serve(sys.argv[1], int(sys.argv[2])))
