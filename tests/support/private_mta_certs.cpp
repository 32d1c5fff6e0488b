#include "private_mta_certs.h"

#include "run_tool.h"

#include <QFile>

namespace {

const QString kOpenssl = u"/usr/bin/openssl"_qs;

// P-256 keys take milliseconds to make where RSA ones take most of a second.
const QStringList kNewKey = {u"-newkey"_qs, u"ec"_qs, u"-pkeyopt"_qs, u"ec_paramgen_curve:prime256v1"_qs, u"-noenc"_qs};

QByteArray serverExtensions(const QStringList& addresses)
{
    QByteArray names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    for (const QString& address : addresses) {
        names += ",IP:" + address.toLatin1();
    }
    return "subjectAltName=" + names + "\nextendedKeyUsage=serverAuth\nbasicConstraints=critical,CA:FALSE\n";
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool openssl(const QStringList& arguments, QString* why)
{
    const ToolRun result = runTool(kOpenssl, arguments);
    if (!result.ok) {
        *why = u"openssl %1 failed: %2"_qs.arg(arguments.join(u' '), QString::fromUtf8(result.output));
    }
    return result.ok;
}

} // namespace

bool makeTestCertificates(const QString& folder, const QStringList& addresses, PrivateMtaCertificates* out,
                          QString* why)
{
    if (!QFile::exists(kOpenssl)) {
        *why = kOpenssl + u" is missing (scripts/setup.sh installs it)"_qs;
        return false;
    }
    const QString ca = folder + u"/ca"_qs;
    const QString server = folder + u"/server"_qs;
    if (!writeFile(server + u".ext"_qs, serverExtensions(addresses))) {
        *why = u"cannot write into "_qs + folder;
        return false;
    }
    const QStringList makeCa = QStringList{u"req"_qs, u"-x509"_qs} + kNewKey
        + QStringList{u"-keyout"_qs, ca + u".key"_qs, u"-out"_qs, ca + u".crt"_qs, u"-days"_qs, u"7"_qs,
                      u"-subj"_qs, u"/CN=Quillpost Test CA"_qs,
                      u"-addext"_qs, u"basicConstraints=critical,CA:TRUE"_qs,
                      u"-addext"_qs, u"keyUsage=critical,keyCertSign,cRLSign"_qs};
    const QStringList makeRequest = QStringList{u"req"_qs, u"-new"_qs} + kNewKey
        + QStringList{u"-keyout"_qs, server + u".key"_qs, u"-out"_qs, server + u".csr"_qs, u"-subj"_qs, u"/CN=localhost"_qs};
    const QStringList sign = {u"x509"_qs, u"-req"_qs, u"-in"_qs, server + u".csr"_qs, u"-CA"_qs, ca + u".crt"_qs,
                              u"-CAkey"_qs, ca + u".key"_qs, u"-CAcreateserial"_qs, u"-days"_qs, u"7"_qs,
                              u"-extfile"_qs, server + u".ext"_qs, u"-out"_qs, server + u".crt"_qs};
    if (!openssl(makeCa, why) || !openssl(makeRequest, why) || !openssl(sign, why)) {
        return false;
    }
    *out = {ca + u".crt"_qs, server + u".crt"_qs, server + u".key"_qs};
    return true;
}
