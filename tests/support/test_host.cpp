#include "test_host.h"

#include "platform/win32.h"
#include "smtp/StringMessageSource.h"
#include "smtp/TextRules.h"
#include "windows/SendWords.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

TestHost::TestHost()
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
}

TestHost::~TestHost()
{
    m_client.stop();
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

void TestHost::cmdSend_Click()
{
    if (caption != QLatin1String("Send Mail")) {
        caption = QStringLiteral("Send Mail");
        enable(-1);
        m_client.stop();
        setStatus(SendWords::kReady);
        return;
    }
    SendRequest::Problem problem;
    QString detail;
    std::optional<SendRequest> request = SendRequest::build(
        {server, from, to, subject, security, {}, {}, cc, bcc}, openMessage(), &problem, &detail);
    if (!request) {
        showBox(SendWords::refusal(problem, TextRules::trimmed(server), detail), win32::MB_OK, SendWords::kTitle);
        return;
    }
    request->caFile = caFile;
    request->user = user;
    request->password = SecretBytes::fromText(password);
    request->secret = secret;
    request->limits = limits;
    caption = QStringLiteral("Stop");
    enable(0);
    m_server = request->server;
    m_client.start(std::move(*request));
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

void TestHost::smtpStepChanged(SmtpStep step)
{
    const QString strCaption = SendWords::status(step, m_server);
    if (!strCaption.isEmpty() && strCaption != status) {
        setStatus(strCaption);
    }
}

void TestHost::smtpNotice(Notice notice, const QString& detail)
{
    setStatus(SendWords::notice(notice, m_server, detail));
}

void TestHost::smtpFinished(const SmtpOutcome& outcome)
{
    outcomes.append(outcome);
    if (outcome.sent()) {
        enable(-1);
        caption = QStringLiteral("Send Mail");
        setStatus(SendWords::kSent);
        return;
    }
    showBox(SendWords::errorBox(outcome, m_server), win32::MB_OK | win32::MB_ICONINFORMATION, SendWords::kErrorTitle);
    if (caption == QLatin1String("Stop")) {
        cmdSend_Click();
    }
}

void TestHost::showBox(const QString& text, int style, const QString& title)
{
    m_showingBox = true;
    win32::MsgBox(text, style, title);
    m_showingBox = false;
}

void TestHost::smtpProgress(double share)
{
    shares.append(share);
}

void TestHost::closeBoxesAutomatically()
{
    m_boxCloser.start();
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
