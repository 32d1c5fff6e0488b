// The certificate a private mail server shows and the CA that signed it. Making them is kept apart
// from the server fixture, so a shared test CA can take the place of makeTestCertificates without
// touching the fixture.
#pragma once

#include <QString>
#include <QStringList>

struct PrivateMtaCertificates
{
    QString caCertificate; // PEM; what a client trusts (SSL_CERT_FILE)
    QString certificate; // the server's own, PEM
    QString privateKey; // the server's key, PEM, mode 0600

    bool isEmpty() const { return certificate.isEmpty(); }
};

// Makes a throwaway CA and a server certificate for localhost, 127.0.0.1, ::1 and `addresses` in
// `folder` with the openssl command. False, with `why` set, when that fails.
bool makeTestCertificates(const QString& folder, const QStringList& addresses, PrivateMtaCertificates* out,
                          QString* why);
