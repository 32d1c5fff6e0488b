// A keyring kept in memory, for tests of the send that want no session bus: it answers as the
// desktop's does, later on the GUI thread and never from inside the call. Absent, it answers
// NoKeyring to everything, as a desktop without one does. It records the keys it was asked to read,
// and can answer as slowly as a busy Secret Service.
#pragma once

#include "settings/Keyring.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>

class MemoryKeyring : public Keyring
{
public:
    explicit MemoryKeyring(bool present = true);

    void store(const QString& key, const SecretBytes& password, Finished done) override;
    void read(const QString& key, ReadFinished done) override;
    void remove(const QString& key, Finished done) override;
    void probe(Finished done) override;

    // Whether the entry under the key is exactly this password. A yes or no, so that a failing
    // test prints no password.
    bool holds(const QString& key, const QString& password) const;
    bool hasEntry(const QString& key) const { return m_entries.count(key) != 0; }

    // Every key read() was called with, in order.
    const QStringList& reads() const { return m_reads; }
    // Answers come this long after the call instead of on the next turn of the event loop.
    void setAnswerDelay(std::chrono::milliseconds delay) { m_delay = delay; }

private:
    void later(std::function<void()> answer);

    bool m_present;
    QStringList m_reads;
    std::chrono::milliseconds m_delay{0};
    std::map<QString, QByteArray> m_entries;
};
