// Small pieces of the tests that compare a scripted server's bytes with what a send should put on
// the wire: line ends written as LF in the tables, the parts of a message that change with every
// run, the server's side of an accepted send, and the box of refused recipients.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The tables write LF where the wire has CR LF.
inline QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// The Date header and the Message-ID's random part differ in every run: they become <date> and <id>.
inline QByteArray withPlaceholders(const QByteArray& wire)
{
    static const QRegularExpression date(uR"(Date: [^\r]*\r\n)"_qs);
    static const QRegularExpression id(uR"(Message-ID: <[0-9a-f]{32}@)"_qs);
    QString text = QString::fromUtf8(wire);
    text.replace(date, u"Date: <date>\r\n"_qs);
    text.replace(id, u"Message-ID: <<id>@"_qs);
    return text.toUtf8();
}

// The server's side from its greeting to its answer to MAIL FROM (after HELO).
inline QList<QByteArray> greetingToMailFrom()
{
    return {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n"};
}

// The server's side from its greeting to its 221, taking `recipients` RCPT TOs and the message.
inline QList<QByteArray> acceptingScript(int recipients)
{
    QList<QByteArray> script = greetingToMailFrom();
    for (int i = 0; i < recipients; ++i) {
        script << "C"
               << "S250 ok\r\n";
    }
    return script + QList<QByteArray>{"C", "S354 go on\r\n", "D", "S250 queued\r\n", "C", "S221 bye\r\n"};
}

// The box ("title|text") that names every refused recipient, a line each.
inline QString refusedBox(const QStringList& lines)
{
    return u"SMTP Error|The server refused these recipients, so the e-mail was sent to no one:\n"_qs
        + lines.join(u'\n');
}
