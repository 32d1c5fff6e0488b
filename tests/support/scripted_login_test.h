// A table of sends through a scripted server that may start TLS with the tests' CA: each case gets
// the server, listening on its address once the case asks, and the host that sends through it.
// The host goes before the server, so the send is torn down while its peer is still there.
#pragma once

#include "scripted_smtp_server.h"
#include "session_recorder.h"
#include "trusted_ca_test.h"

#include <QByteArray>
#include <QList>

#include <memory>

template <typename Row>
class ScriptedLoginTest : public TrustedCaTest<Row>
{
protected:
    // Plays `script` on `address`, showing the CA's good certificate where the script starts TLS;
    // false when nothing can listen there.
    bool listen(const QList<QByteArray>& script, const char* address)
    {
        const TestCa* ca = TrustedCaTest<Row>::ca;
        server = std::make_unique<ScriptedSmtpServer>(script);
        server->useCertificate(ca->certificateFile(TestCa::Certificate::Good), ca->keyFile(TestCa::Certificate::Good));
        return server->listen(QString::fromLatin1(address));
    }

    std::unique_ptr<ScriptedSmtpServer> server;
    SessionRecorder host;
};
