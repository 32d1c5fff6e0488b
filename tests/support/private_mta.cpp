#include "private_mta.h"

#include "private_mta_orphans.h"
#include "process_group.h"
#include "run_tool.h"
#include "session_recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const QString kPostfix = u"/usr/sbin/postfix"_qs;
const QString kDovecot = u"/usr/sbin/dovecot"_qs;
const QString kOpenssl = u"/usr/bin/openssl"_qs;
const QString kDebianMainCf = u"/usr/share/postfix/main.cf.debian"_qs;
constexpr int kStopTimeoutMs = 5000;

struct Account
{
    uid_t uid = 0;
    gid_t gid = 0;
};

bool account(const char* name, Account* out)
{
    const passwd* entry = ::getpwnam(name);
    if (entry == nullptr) {
        return false;
    }
    *out = {entry->pw_uid, entry->pw_gid};
    return true;
}

// Created with its final mode and owner before a byte is written, so a secret is never readable by
// anyone else, not even for a moment.
bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode, const Account& owner = {})
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = ::fchown(fd, owner.uid, owner.gid) == 0 && ::fchmod(fd, mode) == 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        ok = written > 0;
        done += ok ? written : 0;
    }
    return ::close(fd) == 0 && ok;
}

// Postfix rereads a configuration file that changed within the last second, in steps of 0.3 s,
// until it holds still; every postconf call of "postfix start" would wait so. Written files are
// dated a minute back.
bool backdate(const QString& path)
{
    struct timeval times[2] = {};
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

bool makeFolder(const QString& path, mode_t mode, const Account& owner = {})
{
    const QByteArray name = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chown(name.constData(), owner.uid, owner.gid) == 0
        && ::chmod(name.constData(), mode) == 0;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray lastLines(const QByteArray& text, int count = 15)
{
    QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join('\n');
}

// 24 random bytes in base64url: nothing that a netrc file, a command line or a SASL string would
// treat specially.
QByteArray newPassword()
{
    quint32 words[6];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Maildir names start "SECONDS.VdevIinodeMmicroseconds.host": delivery order is (seconds, micro).
std::pair<qint64, qint64> deliveryTime(const QString& name)
{
    const QStringList parts = name.split(u'.');
    const qsizetype micro = parts.value(1).indexOf(u'M');
    return {parts.value(0).toLongLong(), micro < 0 ? 0 : parts.value(1).mid(micro + 1).toLongLong()};
}

} // namespace

PrivateMta::PrivateMta(const PrivateMtaOptions& options)
    : m_options(options)
    , m_folder(QDir::tempPath() + u'/' + QString::fromLatin1(privateMtaOrphans::kFolderPattern).replace(u'*', u"XXXXXX"_qs))
{
    m_paths.root = m_folder.path();
    m_dovecot.setProcessChannelMode(QProcess::MergedChannels);
}

PrivateMta::~PrivateMta()
{
    stopDovecot();
    stopPostfix();
}

std::unique_ptr<PrivateMta> PrivateMta::start(const PrivateMtaOptions& options, QString* why)
{
    if (::geteuid() != 0) {
        *why = u"the private mail server needs root: Postfix's own set-up gives its queue folders to the "
               "postfix user and the postdrop group"_qs;
        return nullptr;
    }
    QStringList needed = {kPostfix, kDebianMainCf, kOpenssl};
    if (options.login) {
        needed.append(kDovecot);
    }
    for (const QString& path : needed) {
        if (!QFile::exists(path)) {
            *why = path + u" is missing (scripts/setup.sh installs it)"_qs;
            return nullptr;
        }
    }
    privateMtaOrphans::stopAll(QDir::tempPath());
    // The destructor stops whatever had started when a later step fails.
    std::unique_ptr<PrivateMta> mta(new PrivateMta(options));
    if (!mta->prepareFolder(why) || !mta->writePostfixConfig(why) || (options.login && !mta->writeLogin(why))
        || !mta->startPostfix(why) || (options.login && !mta->startDovecot(why))) {
        return nullptr;
    }
    return mta;
}

bool PrivateMta::prepareFolder(QString* why)
{
    Account postfix;
    // Others may pass through the test folder to what is theirs (Postfix's mailboxes, Dovecot's
    // password table) but not list it.
    const bool ok = m_folder.isValid() && privateMtaOrphans::claim(m_paths.root) && account("postfix", &postfix)
        && makeFolder(m_paths.root, 0711)
        && makeFolder(m_paths.postfixConfig(), 0755) && makeFolder(m_paths.queue(), 0755)
        && makeFolder(m_paths.mail(), 0700, postfix) && makeFolder(m_paths.certificates(), 0755);
    if (!ok) {
        *why = u"cannot set up the test folder "_qs + m_paths.root;
        return false;
    }
    if (m_options.certificates.isEmpty()) {
        return makeTestCertificates(m_paths.certificates(), {m_options.address}, &m_options.certificates, why);
    }
    return true;
}

bool PrivateMta::writePostfixConfig(QString* why)
{
    Account postfix;
    account("postfix", &postfix);
    const QString dir = m_paths.postfixConfig();
    const QByteArray main =
        privateMtaConfig::postfixMain(readFile(kDebianMainCf), m_paths, m_options, postfix.uid, postfix.gid);
    const QString files[] = {dir + u"/main.cf"_qs, dir + u"/master.cf"_qs, dir + u"/mailboxes"_qs};
    const bool ok = writeFile(files[0], main, 0644)
        && writeFile(files[1], privateMtaConfig::postfixMaster(m_options), 0644)
        && writeFile(files[2], privateMtaConfig::mailboxTable(), 0644)
        && std::all_of(std::begin(files), std::end(files), backdate);
    if (!ok) {
        *why = u"cannot write Postfix's configuration into "_qs + dir;
        return false;
    }
    return true;
}

bool PrivateMta::writeLogin(QString* why)
{
    Account dovecot;
    const QByteArray secret = newPassword();
    // SHA512-CRYPT made by openssl from standard input: the password is on no command line.
    const ToolRun hash = runTool(kOpenssl, {u"passwd"_qs, u"-6"_qs, u"-stdin"_qs}, secret + '\n');
    const QByteArray crypted = hash.output.trimmed();
    if (!hash.ok || !crypted.startsWith("$6$")) {
        *why = u"openssl passwd failed"_qs;
        return false;
    }
    const QByteArray entry = m_options.user.toUtf8() + ":{SHA512-CRYPT}" + crypted + '\n';
    const bool ok = account("dovecot", &dovecot) && makeFolder(m_paths.login(), 0700)
        && writeFile(m_paths.passwordFile(), secret, 0600) && makeFolder(m_paths.dovecot(), 0711)
        && writeFile(m_paths.passdb(), entry, 0600, dovecot)
        && writeFile(m_paths.dovecotConfig(), privateMtaConfig::dovecot(m_paths, m_options), 0644)
        && (m_options.oauth2IntrospectionUrl.isEmpty()
            || (writeFile(m_paths.oauth2Config(), privateMtaConfig::dovecotOAuth2(m_paths, m_options), 0644)
                && writeFile(m_paths.oauth2Ca(), readFile(m_options.oauth2CaFile), 0644)));
    if (!ok) {
        *why = u"cannot write the test login into "_qs + m_paths.root;
    }
    return ok;
}

bool PrivateMta::startPostfix(QString* why)
{
    // "postfix start" checks the set-up first and creates the missing queue folders with the owners
    // and modes Postfix wants; master -w then returns once every service listens.
    const ToolRun run = runTool(kPostfix, {u"-c"_qs, m_paths.postfixConfig(), u"start"_qs});
    m_commandOutput += run.output;
    m_postfixGroup = readFile(m_paths.queue() + u"/pid/master.pid"_qs).trimmed().toLongLong();
    if (!run.ok || m_postfixGroup <= 1) {
        *why = failure(u"postfix start failed"_qs, m_paths.postfixLog());
        return false;
    }
    return true;
}

bool PrivateMta::startDovecot(QString* why)
{
    // A session of its own makes Dovecot's process group its own, apart from the test's.
    m_dovecot.setChildProcessModifier([] { ::setsid(); });
    m_dovecot.start(kDovecot, {u"-F"_qs, u"-c"_qs, m_paths.dovecotConfig()});
    if (m_dovecot.waitForStarted(5000)) {
        m_dovecotGroup = m_dovecot.processId();
    }
    const bool listening = m_dovecotGroup > 1 && SessionRecorder::waitFor([this] {
        return QFileInfo::exists(m_paths.authSocket()) || m_dovecot.state() != QProcess::Running;
    }) && m_dovecot.state() == QProcess::Running;
    if (!listening) {
        m_commandOutput += m_dovecot.readAll();
        *why = failure(u"dovecot did not start"_qs, m_paths.dovecotLog());
    }
    return listening;
}

void PrivateMta::stopDovecot()
{
    if (m_dovecot.state() != QProcess::NotRunning) {
        m_dovecot.terminate();
        if (!m_dovecot.waitForFinished(kStopTimeoutMs)) {
            m_dovecot.kill();
            m_dovecot.waitForFinished(kStopTimeoutMs);
        }
        m_commandOutput += m_dovecot.readAll();
    }
    // Its master has ended; the helpers it forked would end on their own only seconds later, so
    // they are asked to end now.
    if (m_dovecotGroup > 1) {
        processGroup::terminate(m_dovecotGroup);
        processGroup::endWithin(m_dovecotGroup, kStopTimeoutMs);
    }
}

void PrivateMta::stopPostfix()
{
    if (m_postfixGroup <= 1) {
        return;
    }
    m_commandOutput += runTool(kPostfix, {u"-c"_qs, m_paths.postfixConfig(), u"stop"_qs}).output;
    processGroup::endWithin(m_postfixGroup, kStopTimeoutMs);
}

QString PrivateMta::failure(const QString& what, const QString& logPath) const
{
    return what + u"; its output and log end with:\n"_qs
        + QString::fromUtf8(lastLines(m_commandOutput) + '\n' + lastLines(readFile(logPath)));
}

QByteArray PrivateMta::password() const
{
    return readFile(passwordFile());
}

QStringList PrivateMta::messageFiles() const
{
    QStringList files;
    for (const QString& sub : {u"/new"_qs, u"/cur"_qs}) {
        const QDir dir(m_paths.maildir() + sub);
        for (const QString& name : dir.entryList(QDir::Files)) {
            files.append(dir.filePath(name));
        }
    }
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return deliveryTime(QFileInfo(a).fileName()) < deliveryTime(QFileInfo(b).fileName());
    });
    return files;
}

int PrivateMta::messageCount() const
{
    return int(messageFiles().size());
}

bool PrivateMta::waitForMessages(int count, int timeoutMs) const
{
    return SessionRecorder::waitFor([&] { return messageCount() >= count; }, timeoutMs);
}

QByteArray PrivateMta::message(int n) const
{
    return readFile(messageFiles().value(n - 1));
}

QString PrivateMta::envelopeRecipient(int n) const
{
    const QByteArray text = message(n);
    const QByteArray headers = text.left(text.indexOf("\n\n"));
    for (const QByteArray& line : headers.split('\n')) {
        if (line.toLower().startsWith("delivered-to:")) {
            return QString::fromUtf8(line.mid(13).trimmed());
        }
    }
    return QString();
}

QByteArray PrivateMta::log()
{
    if (m_dovecot.state() != QProcess::NotRunning) {
        m_commandOutput += m_dovecot.readAll();
    }
    return readFile(m_paths.postfixLog()) + readFile(m_paths.dovecotLog()) + m_commandOutput;
}

QList<qint64> PrivateMta::processGroups() const
{
    QList<qint64> groups;
    for (const qint64 group : {m_postfixGroup, m_dovecotGroup}) {
        if (group > 1) {
            groups.append(group);
        }
    }
    return groups;
}
