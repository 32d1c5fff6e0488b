// The addresses of the sender or recipient field as typed: entries separated by commas or
// semicolons, each a bare address or "Name <address>". A quoted name may hold either separator.
// Empty entries at either end (a trailing comma) are dropped; one between two addresses is a
// mistake and is refused, as is an entry that is not an address: nothing typed is ever dropped
// silently.
//
// A domain beyond ASCII becomes its A-label (RFC 5890) both in the envelope and in the text the
// header shows; a local part beyond ASCII is kept, and needs a server that takes SMTPUTF8
// (RFC 6531).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class AddressList
{
public:
    enum class Problem {
        None,
        EmptyEntry,   // nothing between two separators; `faultyEntry` is the entry before it
        NotAnAddress, // no "@" with text on both sides, a quote or "<" left open, a blank in the
                      // address, a control character, a format character (Cf) in the address, a
                      // local part that is neither a dot-string nor a quoted string, a domain that
                      // is not a name; `faultyEntry` is the entry
    };

    struct Entry
    {
        // As typed and trimmed, the domain as its A-label: what the header shows.
        QString text;
        // The bare address for the envelope, the domain as its A-label.
        QString address;
    };

    // Who the field names. Recipients may include the bare "postmaster" (any case), which RFC 5321
    // 4.1.1.3 makes every server take without a domain; a sender always needs one.
    enum class Role { Sender, Recipients };

    static AddressList parse(const QString& field, Role role = Role::Sender);
    // The same for a field that may be left empty (the copies, or To beside them): blanks alone
    // give no entries and no problem.
    static AddressList parseOptional(const QString& field, Role role = Role::Sender);

    // No entries and no problem: the field was left empty.
    bool isEmpty() const { return m_entries.isEmpty() && m_problem == Problem::None; }

    Problem problem() const { return m_problem; }
    // The entry as typed (trimmed) that the problem names.
    QString faultyEntry() const { return m_faultyEntry; }

    const QList<Entry>& entries() const { return m_entries; }
    QStringList addresses() const;
    // The entries' texts in order, separated by ", " (RFC 5322 3.4).
    QString headerValue() const;
    // The first address whose local part is beyond ASCII, which needs SMTPUTF8; empty where none is.
    QString internationalAddress() const;
    bool needsSmtpUtf8() const { return !internationalAddress().isEmpty(); }

private:
    void fail(Problem problem, const QString& entry);
    bool addEntry(const QString& typed, Role role);

    QList<Entry> m_entries;
    Problem m_problem = Problem::None;
    QString m_faultyEntry;
};
