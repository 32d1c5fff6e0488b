// A certificate authority of the tests' own and server certificates it issued, made with the openssl
// command into a temporary folder once per test program. Every certificate but the good one has
// exactly one fault. The good ones name localhost, 127.0.0.1, ::1, 127.0.0.2 to 127.0.0.99 and
// 127.0.0.160 to 127.0.0.169, so any test address from loopback_addresses.h passes, and the
// settings finder's test names: *.discovery.test and autoconfig.<a to h>.discovery.test.
//
// A test trusts the CA with trustInThisProcess() before it makes a TlsFilter: OpenSSL then reads
// SSL_CERT_FILE=ca.crt and SSL_CERT_DIR=/nonexistent in place of the system store. A server
// process gets certificateFile() and keyFile() of the certificate it should present.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TestCa
{
public:
    enum class Certificate {
        Good,
        Expired,    // its validity ended before it began
        OtherName,  // names other.invalid only
        SelfSigned, // issued by itself
        UnknownCa,  // issued by a CA that nothing trusts unless told to
    };

    // The program's CA, made on first use; nullptr when the openssl command failed, and `why` says
    // how.
    static const TestCa* shared(QString* why);
    // Why no CA can be made here (the openssl command is missing); empty when it can.
    static QString unavailable();

    QString caFile() const;
    // The CA behind Certificate::UnknownCa, for trusting it on purpose.
    QString unknownCaFile() const;
    QString certificateFile(Certificate which) const;
    QString keyFile(Certificate which) const;

    void trustInThisProcess() const;

    static QString name(Certificate which);

private:
    TestCa() = default;
    bool make(QString* why);
    bool makeCa(const QString& name, const QString& subject, QString* why);
    bool makeServerCertificate(Certificate which, QString* why);
    bool openssl(const QStringList& arguments, QString* why);
    QString path(const QString& fileName) const;

    QTemporaryDir m_folder;
};
