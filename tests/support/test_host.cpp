#include "test_host.h"

#include "common/TextRules.h"
#include "message/StringMessageSource.h"
#include "platform/win32.h"
#include "send/SendWords.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

TestHost::TestHost(std::unique_ptr<Keyring> keyring)
    : m_credentials(std::move(keyring))
{
    m_boxCloser.setInterval(5);
    QObject::connect(&m_boxCloser, &QTimer::timeout, [this] {
        // Only this host's own boxes: another host alive in the same test keeps its own.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !m_showingBox) {
            return;
        }
        boxes.append(box->windowTitle() + u'|' + box->text());
        box->button(QMessageBox::Ok)->click();
    });
    QObject::connect(&m_session, &SendSession::phaseChanged, [this](SendSession::Phase phase) { showPhase(phase); });
    QObject::connect(&m_session, &SendSession::statusChanged, [this](const QString& text) { setStatus(text); });
    QObject::connect(&m_session, &SendSession::progress, [this](double share) { shares.append(share); });
    QObject::connect(&m_session, &SendSession::finished,
                     [this](const SmtpOutcome& outcome) { outcomes.append(outcome); });
    QObject::connect(&m_session, &SendSession::failed, [this](const QString& words) {
        showBox(words, win32::MB_OK | win32::MB_ICONINFORMATION, SendWords::kErrorTitle);
    });
    QObject::connect(&m_session, &SendSession::questionAsked,
                     [this](const SendSession::Question& question) { onQuestion(question); });
    m_session.setRequestMaker([this] { return buildRequest(); });
    QObject::connect(&m_session, &SendSession::refused,
                     [this](const QString& words) { showBox(words, win32::MB_OK, SendWords::kTitle); });
    QObject::connect(&m_session, &SendSession::clearLoginWanted, [this] {
        ++clearLoginQuestions;
        m_session.clearLoginAnswered(agreeToClearLogin);
    });
    QObject::connect(&m_session, &SendSession::passwordWanted,
                     [this](const SendSession::PasswordQuestion& question) { onPasswordWanted(question); });
}

TestHost::~TestHost()
{
    m_session.abandon();
}

void TestHost::setStatus(const QString& strCaption)
{
    status = strCaption;
    statusLines.append(strCaption);
}

void TestHost::enable(int bolEnable)
{
    enableCalls.append(bolEnable);
}

// As the window derives its caption and locks from the phase.
void TestHost::showPhase(SendSession::Phase phase)
{
    const bool ready = phase == SendSession::Phase::Ready;
    const QString wanted = ready ? QStringLiteral("Send Mail") : QStringLiteral("Stop");
    if (wanted == caption) {
        return;
    }
    caption = wanted;
    enable(ready ? -1 : 0);
}

std::optional<SendRequest> TestHost::buildRequest()
{
    SendRequest::Problem problem;
    QString detail;
    std::optional<SendRequest> request = SendRequest::build(
        {server, from, to, subject, security, user, caFile, cc, bcc}, openMessage(), &problem, &detail);
    if (!request) {
        showBox(SendWords::refusal(problem, TextRules::trimmed(server), detail), win32::MB_OK, SendWords::kTitle);
        return std::nullopt;
    }
    request->limits = limits;
    request->secret = secret;
    return request;
}

void TestHost::cmdSend_Click()
{
    if (m_session.isSending()) {
        m_session.stop();
        return;
    }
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

void TestHost::onPasswordWanted(const SendSession::PasswordQuestion& question)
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

// The box the window shows, its action answered from the person's fields.
void TestHost::onQuestion(const SendSession::Question& question)
{
    showBox(question.text, win32::MB_OK | win32::MB_ICONINFORMATION, SendWords::kErrorTitle);
    const bool again = question.kind == SendSession::Question::Kind::EnterPassword ? enterPasswordAfterRefusal
                                                                                   : signInAgainAfterRefusal;
    m_session.questionAnswered(again);
}

std::unique_ptr<MessageSource> TestHost::openMessage() const
{
    return std::make_unique<StringMessageSource>(message);
}

void TestHost::send(const QString& strServer)
{
    server = strServer;
    cmdSend_Click();
}

void TestHost::showBox(const QString& text, int style, const QString& title)
{
    m_showingBox = true;
    win32::MsgBox(text, style, title);
    m_showingBox = false;
}

void TestHost::closeBoxesAutomatically()
{
    m_boxCloser.start();
}

QString TestHost::shownBoxStart(const QString& start)
{
    QString text = start;
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
        text.chop(1);
    }
    return text;
}

QString TestHost::shownBox(const QString& box)
{
    if (!box.startsWith(SendWords::kErrorTitle + u'|')) {
        return box;
    }
    return shownBoxStart(box) + SendWords::kSeeLog;
}

QStringList TestHost::shownBoxes(const QStringList& boxes)
{
    QStringList shown;
    for (const QString& box : boxes) {
        shown.append(shownBox(box));
    }
    return shown;
}

bool TestHost::waitFor(const std::function<bool()>& condition, int timeoutMs)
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
