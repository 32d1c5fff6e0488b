// Feeds arbitrary bytes to the TLS filter as a server's side of a connection, cut into chunks, and
// checks the filter's promises: no certificate is trusted here, so the handshake never opens and
// nothing is ever decrypted; once failed it stays failed with a reason; what waits to be sent stays
// bounded. Shared by the libFuzzer target and the replay of its saved inputs.
//
// Input layout: byte 0 is the chunk size (1 to 256), then the server's bytes; the end of the input
// is the server closing the connection.
#pragma once

#include "smtp/TlsFilter.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzcheck {

inline std::string checkTlsFilter(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return std::string();
    }
    // No CA at all: a certificate from the input can never pass its check.
    ::setenv("SSL_CERT_FILE", "/nonexistent", 1);
    ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
    const std::size_t chunk = std::size_t(data[0]) + 1;
    TlsFilter filter(QStringLiteral("localhost"));
    TlsFilter::State state = filter.handshake();
    filter.takeCiphertext();
    bool failed = false;
    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t count = std::min(chunk, size - at);
        filter.feedCiphertext(reinterpret_cast<const char*>(data + at), qsizetype(count));
        state = filter.handshake();
        QByteArray plain;
        if (state == TlsFilter::State::Open || filter.read(&plain) == TlsFilter::State::Open || !plain.isEmpty()) {
            return "the handshake opened or text was decrypted with no CA trusted";
        }
        if (filter.pendingCiphertext() > TlsFilter::kMaxPendingCiphertext + 64 * 1024) {
            return "the ciphertext queue grew past its bound";
        }
        filter.takeCiphertext();
        if (failed && state != TlsFilter::State::Failed) {
            return "a failed filter came back to life";
        }
        failed = state == TlsFilter::State::Failed;
        if (failed && filter.failure().reason.isEmpty()) {
            return "failed without a reason";
        }
    }
    filter.feedEndOfStream();
    state = filter.handshake();
    if (state == TlsFilter::State::Open) {
        return "the handshake opened at the end of the stream";
    }
    if (filter.write("x", 1) > 0) {
        return "plain text was taken before the handshake opened";
    }
    return std::string();
}

} // namespace fuzzcheck
