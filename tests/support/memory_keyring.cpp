#include "memory_keyring.h"

#include <QMetaObject>
#include <QTimer>

#include <optional>

MemoryKeyring::MemoryKeyring(bool present)
    : m_present(present)
{
}

void MemoryKeyring::later(std::function<void()> answer)
{
    if (m_delay.count() > 0) {
        QTimer::singleShot(m_delay, this, std::move(answer));
        return;
    }
    QMetaObject::invokeMethod(this, std::move(answer), Qt::QueuedConnection);
}

void MemoryKeyring::store(const QString& key, const SecretBytes& password, Finished done)
{
    if (m_present) {
        m_entries[key] = QByteArray(password.data(), qsizetype(password.size()));
    }
    later([this, done] { done(m_present ? Answer::Done : Answer::NoKeyring); });
}

void MemoryKeyring::read(const QString& key, ReadFinished done)
{
    m_reads.append(key);
    // Calls are served in order, as the Secret Service serves them: the answer is what was stored
    // when the call was made, whatever a later call changes before it arrives.
    const auto entry = m_entries.find(key);
    const std::optional<QByteArray> stored
        = entry == m_entries.end() ? std::nullopt : std::optional<QByteArray>(entry->second);
    later([this, stored, done] {
        if (!m_present) {
            done(Answer::NoKeyring, SecretBytes());
            return;
        }
        if (!stored) {
            done(Answer::NotFound, SecretBytes());
            return;
        }
        done(Answer::Done, SecretBytes(*stored));
    });
}

void MemoryKeyring::remove(const QString& key, Finished done)
{
    m_entries.erase(key);
    later([this, done] { done(m_present ? Answer::Done : Answer::NoKeyring); });
}

void MemoryKeyring::probe(Finished done)
{
    later([this, done] { done(m_present ? Answer::Done : Answer::NoKeyring); });
}

bool MemoryKeyring::holds(const QString& key, const QString& password) const
{
    const auto entry = m_entries.find(key);
    return entry != m_entries.end() && entry->second == password.toUtf8();
}
