#include "session_recorder.h"

#include "common/TextRules.h"
#include "message/StringMessageSource.h"
#include "send/SendWords.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

SessionRecorder::SessionRecorder(std::unique_ptr<Keyring> keyring)
    : m_credentials(std::move(keyring))
{
    SendSession* session = &m_session;
    QObject::connect(session, &SendSession::phaseChanged,
                     [this](SendSession::Phase phase) { phases.append(phase); });
    QObject::connect(session, &SendSession::statusChanged, [this](const QString& text) {
        status = text;
        statusLines.append(text);
    });
    QObject::connect(session, &SendSession::progress, [this](double share) { shares.append(share); });
    QObject::connect(session, &SendSession::finished,
                     [this](const SmtpOutcome& outcome) { outcomes.append(outcome); });
    QObject::connect(session, &SendSession::failed,
                     [this](const QString& words) { boxes.append(SendWords::kErrorTitle + u'|' + words); });
    QObject::connect(session, &SendSession::signInFailed,
                     [this](const QString& words) { boxes.append(SendWords::kErrorTitle + u'|' + words); });
    QObject::connect(session, &SendSession::refused,
                     [this](const QString& words) { boxes.append(SendWords::kTitle + u'|' + words); });
    QObject::connect(session, &SendSession::questionAsked, [this](const SendSession::Question& question) {
        questions.append(question);
        boxes.append(SendWords::kErrorTitle + u'|' + question.text);
        m_session.questionAnswered(question.kind == SendSession::Question::Kind::EnterPassword
                                       ? enterPasswordAfterRefusal
                                       : signInAgainAfterRefusal);
    });
    QObject::connect(session, &SendSession::clearLoginWanted, [this] {
        ++clearLoginQuestions;
        m_session.clearLoginAnswered(agreeToClearLogin);
    });
    QObject::connect(session, &SendSession::tokenHostWanted,
                     [this](const QString& host, const QString& provider) {
                         tokenHostQuestions.append(host + u'|' + provider);
                         m_session.tokenHostAnswered(agreeToTokenHost);
                     });
    QObject::connect(session, &SendSession::passwordWanted,
                     [this](const SendSession::PasswordQuestion& question) { onPasswordWanted(question); });
    QObject::connect(session, &SendSession::keyringMissing, [this] { ++keyringMissing; });
    m_session.setRequestMaker([this] { return buildRequest(); });
}

SessionRecorder::~SessionRecorder()
{
    m_session.abandon();
}

std::optional<SendRequest> SessionRecorder::buildRequest()
{
    SendRequest::Problem problem;
    QString detail;
    std::optional<SendRequest> request = SendRequest::build(
        {server, from, to, subject, security, user, caFile, cc, bcc}, openMessage(), &problem, &detail);
    if (!request) {
        boxes.append(SendWords::kTitle + u'|'
                     + SendWords::refusal(problem, TextRules::trimmed(server), detail));
        return std::nullopt;
    }
    request->limits = limits;
    request->secret = secret;
    return request;
}

void SessionRecorder::send()
{
    std::optional<SendRequest> request = buildRequest();
    if (!request) {
        return;
    }
    if (request->hasLogin() && !password.isEmpty()) {
        m_credentials.holdPassword(Credentials::keyFor(request->user, request->address),
                                   SecretBytes::fromText(password));
    }
    m_session.start(std::move(*request), from);
}

void SessionRecorder::send(const QString& strServer)
{
    server = strServer;
    send();
}

void SessionRecorder::onPasswordWanted(const SendSession::PasswordQuestion& question)
{
    passwordQuestions.append(u"%1|%2|%3|%4"_qs.arg(question.user, question.server)
                                 .arg(int(question.remember))
                                 .arg(int(question.noKeyring)));
    if (typedPasswords.isEmpty()) {
        m_session.passwordCancelled();
        return;
    }
    m_session.passwordGiven(SecretBytes::fromText(typedPasswords.takeFirst()), rememberTyped);
}

std::unique_ptr<MessageSource> SessionRecorder::openMessage() const
{
    return std::make_unique<StringMessageSource>(message);
}

QString SessionRecorder::withoutLineEnds(const QString& start)
{
    QString text = start;
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
        text.chop(1);
    }
    return text;
}

QString SessionRecorder::withLog(const QString& box)
{
    if (!box.startsWith(SendWords::kErrorTitle + u'|')) {
        return box;
    }
    return withoutLineEnds(box) + SendWords::kSeeLog;
}

QStringList SessionRecorder::withLog(const QStringList& boxes)
{
    QStringList words;
    for (const QString& box : boxes) {
        words.append(withLog(box));
    }
    return words;
}

bool SessionRecorder::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
