// What the connection tells the dialogue above it. The connection reports what happened to the
// socket, the lookup and TLS; the dialogue decides what each means for the send, and is the only
// one that closes the connection.
#pragma once

#include "smtp/TlsFilter.h"

#include <QString>

#include <cstddef>

class SmtpConnectionListener
{
public:
    virtual ~SmtpConnectionListener() = default;

    // The socket and its window are made; the server's address is being found.
    virtual void connectionResolving() = 0;
    // A connect to one of the server's addresses has started.
    virtual void connectionConnecting() = 0;
    // FD_WRITE: the connection is up, or the socket takes bytes again after it refused some.
    virtual void connectionWritable() = 0;
    // The socket took some of the bytes written to it.
    virtual void connectionBytesTaken() = 0;
    // Bytes from the server, decrypted where TLS runs.
    virtual void connectionReceived(const char* data, std::size_t size) = 0;
    // The turn asked for with continueLater() has come.
    virtual void connectionContinue() = 0;
    // The handshake is done and the certificate passed.
    virtual void connectionTlsOpen() = 0;
    // The handshake failed, or the certificate did not pass its check.
    virtual void connectionTlsFailed(const TlsFilter::Failure& failure) = 0;
    // The name gave no address, or the lookup could not start.
    virtual void connectionNoAddress() = 0;
    // No address of the server took the connection; `reason` is the last one's.
    virtual void connectionCannotConnect(const QString& reason) = 0;
    // The server ended the connection, in clear or under TLS, outside the handshake.
    virtual void connectionEnded() = 0;
    // The connection's own words for the transcript: the lookup, each address tried, TLS.
    virtual void connectionNote(const QString& text) = 0;
};
