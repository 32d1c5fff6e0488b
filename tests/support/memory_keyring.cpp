#include "memory_keyring.h"

#include <QMetaObject>

MemoryKeyring::MemoryKeyring(bool present)
    : m_present(present)
{
}

void MemoryKeyring::later(std::function<void()> answer)
{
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
    later([this, key, done] {
        if (!m_present) {
            done(Answer::NoKeyring, SecretBytes());
            return;
        }
        const auto entry = m_entries.find(key);
        if (entry == m_entries.end()) {
            done(Answer::NotFound, SecretBytes());
            return;
        }
        done(Answer::Done, SecretBytes(entry->second));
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
