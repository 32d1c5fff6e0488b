// Calls the keyring and waits for its answer, for the keyring tests. The answer lands in shared
// state, so an answer that comes after the wait gave up writes nowhere it should not.
#pragma once

#include "settings/Keyring.h"

#include <QByteArray>
#include <QTest>

#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(Keyring::Answer answer, std::ostream* out)
{
    static const char* const names[] = {"Done", "NotFound", "NoKeyring", "Failed"};
    *out << names[static_cast<int>(answer)];
}

namespace keyring_calls {

constexpr int kWaitMs = 15000;

struct ReadResult
{
    std::optional<Keyring::Answer> answer;
    QByteArray password; // compared, never printed
};

inline std::optional<Keyring::Answer> store(Keyring& keyring, const QString& key, const QByteArray& password)
{
    auto answer = std::make_shared<std::optional<Keyring::Answer>>();
    keyring.store(key, SecretBytes(password), [answer](Keyring::Answer a) { *answer = a; });
    (void)QTest::qWaitFor([&] { return answer->has_value(); }, kWaitMs); // an empty answer fails the caller
    return *answer;
}

inline std::optional<Keyring::Answer> remove(Keyring& keyring, const QString& key)
{
    auto answer = std::make_shared<std::optional<Keyring::Answer>>();
    keyring.remove(key, [answer](Keyring::Answer a) { *answer = a; });
    (void)QTest::qWaitFor([&] { return answer->has_value(); }, kWaitMs); // an empty answer fails the caller
    return *answer;
}

inline ReadResult read(Keyring& keyring, const QString& key)
{
    auto result = std::make_shared<ReadResult>();
    keyring.read(key, [result](Keyring::Answer a, SecretBytes password) {
        result->answer = a;
        result->password = QByteArray(password.data(), qsizetype(password.size()));
    });
    (void)QTest::qWaitFor([&] { return result->answer.has_value(); }, kWaitMs); // an empty answer fails the caller
    return *result;
}

} // namespace keyring_calls
