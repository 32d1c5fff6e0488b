#include "test_ca.h"

#include <QFile>
#include <QProcess>

#include <memory>

namespace {

const QString kOpenssl = QStringLiteral("/usr/bin/openssl");

// A fixed part of a command line; the paths go in as list items, so spaces in them do no harm.
QStringList words(const char* text)
{
    return QString::fromLatin1(text).split(u' ');
}

// EC keys: made at once, where RSA keys would cost the start of every test program seconds.
const QStringList kNewKey = words("-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes");

QString goodNames()
{
    QString names = QStringLiteral("DNS:localhost,IP:127.0.0.1,IP:::1");
    for (int n = 2; n <= 99; ++n) {
        names += QStringLiteral(",IP:127.0.0.%1").arg(n);
    }
    // The OAuth2 tests' ranges; 127.0.0.100 stays out, for the tests of an address the certificate
    // does not name.
    for (int n = 160; n <= 169; ++n) {
        names += QStringLiteral(",IP:127.0.0.%1").arg(n);
    }
    // A send that signs in with OAuth2.
    for (int n = 175; n <= 184; ++n) {
        names += QStringLiteral(",IP:127.0.0.%1").arg(n);
    }
    // OAuth2 end to end through the browser and the private Postfix.
    for (int n = 210; n <= 214; ++n) {
        names += QStringLiteral(",IP:127.0.0.%1").arg(n);
    }
    // The transcript's tests.
    for (int n = 195; n <= 199; ++n) {
        names += QStringLiteral(",IP:127.0.0.%1").arg(n);
    }
    // The settings window's sign-in on a real display.
    for (int n = 215; n <= 219; ++n) {
        names += QStringLiteral(",IP:127.0.0.%1").arg(n);
    }
    // The settings finder's autoconfig servers, reached by name: eight test domains, each with its
    // autoconfig host.
    names += QStringLiteral(",DNS:*.discovery.test");
    for (char domain = 'a'; domain <= 'h'; ++domain) {
        names += QStringLiteral(",DNS:autoconfig.%1.discovery.test").arg(QLatin1Char(domain));
    }
    return names;
}

} // namespace

const TestCa* TestCa::shared(QString* why)
{
    static std::unique_ptr<TestCa> ca;
    static QString failure;
    static bool made = false;
    if (!made) {
        made = true;
        ca.reset(new TestCa);
        if (!ca->make(&failure)) {
            ca.reset();
        }
    }
    if (!ca) {
        *why = failure;
    }
    return ca.get();
}

QString TestCa::unavailable()
{
    if (QFile::exists(kOpenssl)) {
        return QString();
    }
    return kOpenssl + QStringLiteral(" is missing (scripts/setup.sh installs it)");
}

QString TestCa::name(Certificate which)
{
    switch (which) {
    case Certificate::Good:
        return QStringLiteral("good");
    case Certificate::Expired:
        return QStringLiteral("expired");
    case Certificate::OtherName:
        return QStringLiteral("other-name");
    case Certificate::SelfSigned:
        return QStringLiteral("self-signed");
    case Certificate::UnknownCa:
        return QStringLiteral("unknown-ca");
    }
    return QString();
}

QString TestCa::path(const QString& fileName) const
{
    return m_folder.path() + u'/' + fileName;
}

QString TestCa::caFile() const
{
    return path(QStringLiteral("ca.crt"));
}

QString TestCa::unknownCaFile() const
{
    return path(QStringLiteral("other-ca.crt"));
}

QString TestCa::certificateFile(Certificate which) const
{
    return path(name(which) + QStringLiteral(".crt"));
}

QString TestCa::keyFile(Certificate which) const
{
    return path(name(which) + QStringLiteral(".key"));
}

void TestCa::trustInThisProcess() const
{
    qputenv("SSL_CERT_FILE", QFile::encodeName(caFile()));
    qputenv("SSL_CERT_DIR", "/nonexistent");
}

bool TestCa::make(QString* why)
{
    if (!m_folder.isValid()) {
        *why = QStringLiteral("no temporary folder for the test CA: ") + m_folder.errorString();
        return false;
    }
    *why = unavailable();
    if (!why->isEmpty()) {
        return false;
    }
    if (!makeCa(QStringLiteral("ca"), QStringLiteral("/CN=Quillpost Test CA"), why)
        || !makeCa(QStringLiteral("other-ca"), QStringLiteral("/CN=Unknown Test CA"), why)) {
        return false;
    }
    for (Certificate which : {Certificate::Good, Certificate::Expired, Certificate::OtherName,
                              Certificate::SelfSigned, Certificate::UnknownCa}) {
        if (!makeServerCertificate(which, why)) {
            return false;
        }
    }
    return true;
}

bool TestCa::makeCa(const QString& name, const QString& subject, QString* why)
{
    return openssl(words("req -x509") + kNewKey + words("-days 3650 -keyout") << path(name + u".key"_qs)
                       << u"-out"_qs << path(name + u".crt"_qs) << u"-subj"_qs << subject
                       << words("-addext basicConstraints=critical,CA:TRUE")
                       << words("-addext keyUsage=critical,keyCertSign,cRLSign"),
                   why);
}

bool TestCa::makeServerCertificate(Certificate which, QString* why)
{
    const bool otherName = which == Certificate::OtherName;
    const QString names = u"subjectAltName="_qs + (otherName ? u"DNS:other.invalid"_qs : goodNames());
    const QString subject = otherName ? u"/CN=other.invalid"_qs : u"/CN=localhost"_qs;
    if (which == Certificate::SelfSigned) {
        return openssl(words("req -x509") + kNewKey + words("-days 3650 -keyout") << keyFile(which) << u"-out"_qs
                           << certificateFile(which) << u"-subj"_qs << subject << u"-addext"_qs << names
                           << words("-addext extendedKeyUsage=serverAuth"),
                       why);
    }
    QFile extensions(path(name(which) + u".ext"_qs));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write(names.toLatin1() + "\nextendedKeyUsage=serverAuth\n") < 0) {
        *why = u"cannot write "_qs + extensions.fileName();
        return false;
    }
    extensions.close();
    const QString issuer = which == Certificate::UnknownCa ? u"other-ca"_qs : u"ca"_qs;
    // -days -1 puts the end of the validity a day before its start: expired, nothing else wrong.
    const QString days = which == Certificate::Expired ? u"-1"_qs : u"3650"_qs;
    const QString request = path(name(which) + u".csr"_qs);
    return openssl(words("req -new") + kNewKey + words("-keyout") << keyFile(which) << u"-out"_qs << request
                       << u"-subj"_qs << subject,
                   why)
        && openssl(words("x509 -req -in") << request << u"-CA"_qs << path(issuer + u".crt"_qs) << u"-CAkey"_qs
                                          << path(issuer + u".key"_qs) << u"-set_serial"_qs
                                          << QString::number(int(which) + 100) << u"-days"_qs << days
                                          << u"-extfile"_qs << extensions.fileName() << u"-out"_qs
                                          << certificateFile(which),
                   why);
}

bool TestCa::openssl(const QStringList& arguments, QString* why)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kOpenssl, arguments);
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        return true;
    }
    *why = QStringLiteral("openssl %1 failed: %2")
               .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
}
