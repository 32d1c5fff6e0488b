#include "settings/Keyring.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringDecoder>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <utility>

namespace {

// Who keeps secrets on the session bus: the Secret Service, or KWallet where QtKeychain picks it.
const QStringList kKeyringNames = {
    QStringLiteral("org.freedesktop.secrets"),
    QStringLiteral("org.kde.kwalletd5"),
    QStringLiteral("org.kde.kwalletd6"),
};
// The bus daemon itself answers these at once; the limit only guards against a wedged bus.
constexpr int kBusCallTimeoutMs = 2000;

Keyring::Answer answerOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return Keyring::Answer::Done;
    case QKeychain::EntryNotFound:
        return Keyring::Answer::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return Keyring::Answer::NoKeyring;
    default:
        // The bus was checked just before, so a keyring is there: a locked one, a refusal or an
        // error on the way is a failure of that keyring, not its absence.
        return Keyring::Answer::Failed;
    }
}

// The keyring keeps the password as a C string of text: NUL would cut it, invalid UTF-8 change it.
QString strictText(const SecretBytes& password, bool* ok)
{
    const QByteArrayView bytes(password.data(), qsizetype(password.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *ok = !decoder.hasError() && !bytes.contains('\0');
    return text;
}

} // namespace

Keyring::Keyring(QObject* parent)
    : QObject(parent)
{
}

Keyring::Keyring(const QString& service, QObject* parent)
    : QObject(parent)
    , m_service(service)
{
}

// Jobs still running are not ours to delete (libsecret's callback would find them gone); they
// delete themselves when they end, and their answers find no receiver.
Keyring::~Keyring() = default;

QString Keyring::entryKey(const QString& user, const QString& host, quint16 port)
{
    QString name = host.toLower();
    if (name.contains(QLatin1Char(':')) && !name.startsWith(QLatin1Char('['))) {
        name = QLatin1Char('[') + name + QLatin1Char(']');
    }
    return QStringLiteral("%1@%2:%3").arg(user, name).arg(port);
}

void Keyring::setReadLimit(std::chrono::milliseconds limit)
{
    m_readLimit = limit;
}

void Keyring::store(const QString& key, const SecretBytes& password, Finished done)
{
    bool ok = false;
    QString probe = strictText(password, &ok);
    SecretBytes::wipe(probe);
    if (!ok) {
        answerLater(std::move(done), Answer::Failed);
        return;
    }
    // Held until the bus has answered; wiped when the last holder lets go.
    auto kept = std::make_shared<SecretBytes>(QByteArrayView(password.data(), qsizetype(password.size())));
    whenKeyringPresent(
        [this, key, kept, done] {
            auto* job = new QKeychain::WritePasswordJob(m_service);
            job->setKey(key);
            job->setInsecureFallback(false);
            bool valid = false;
            QString text = strictText(*kept, &valid);
            job->setTextData(text);
            SecretBytes::wipe(text);
            connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job* finished) {
                done(answerOf(finished->error()));
            });
            job->start();
        },
        done);
}

void Keyring::read(const QString& key, ReadFinished done)
{
    // Whichever comes first, the keyring's answer or the limit, answers; the other finds it spent.
    auto pending = std::make_shared<ReadFinished>(std::move(done));
    auto answer = [pending](Answer result, SecretBytes password) {
        if (*pending) {
            const ReadFinished callback = std::exchange(*pending, nullptr);
            callback(result, std::move(password));
        }
    };
    QTimer::singleShot(m_readLimit, this, [answer] { answer(Answer::NotFound, SecretBytes()); });
    whenKeyringPresent(
        [this, key, answer] {
            auto* job = new QKeychain::ReadPasswordJob(m_service);
            job->setKey(key);
            job->setInsecureFallback(false);
            connect(job, &QKeychain::Job::finished, this, [answer](QKeychain::Job* finished) {
                const Answer result = answerOf(finished->error());
                QByteArray bytes = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
                SecretBytes password;
                if (result == Answer::Done) {
                    password = SecretBytes(bytes);
                }
                // The finished job shares this buffer and is deleted next: writing through it is the
                // only way to reach the keyring library's copy.
                SecretBytes::wipe(bytes);
                answer(result, std::move(password));
            });
            job->start();
        },
        [answer](Answer result) { answer(result, SecretBytes()); });
}

void Keyring::remove(const QString& key, Finished done)
{
    whenKeyringPresent(
        [this, key, done] {
            auto* job = new QKeychain::DeletePasswordJob(m_service);
            job->setKey(key);
            job->setInsecureFallback(false);
            connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job* finished) {
                // libsecret reports nothing to remove as success; say the same for any backend.
                const Answer result = answerOf(finished->error());
                done(result == Answer::NotFound ? Answer::Done : result);
            });
            job->start();
        },
        done);
}

void Keyring::probe(Finished done)
{
    whenKeyringPresent([this, done] { answerLater(done, Answer::Done); }, done);
}

// A job started with no keyring on the bus waits for D-Bus's own time-out (25 s) before it fails,
// so ask the bus daemon first: is a keeper of secrets running, or can the bus start one?
void Keyring::whenKeyringPresent(std::function<void()> start, Finished absent)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        answerLater(std::move(absent), Answer::NoKeyring);
        return;
    }
    askBusForKeyring(QStringLiteral("ListNames"), [this, start, absent](bool running) {
        if (running) {
            start();
            return;
        }
        askBusForKeyring(QStringLiteral("ListActivatableNames"), [start, absent](bool startable) {
            if (startable) {
                start();
            } else {
                absent(Answer::NoKeyring);
            }
        });
    });
}

void Keyring::askBusForKeyring(const QString& method, std::function<void(bool)> then)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kBusCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [then](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        bool found = false;
        if (!reply.isError()) {
            const QStringList names = reply.value();
            for (const QString& name : kKeyringNames) {
                found = found || names.contains(name);
            }
        }
        then(found);
    });
}

void Keyring::answerLater(Finished done, Answer answer)
{
    QMetaObject::invokeMethod(
        this, [done = std::move(done), answer] { done(answer); }, Qt::QueuedConnection);
}
