#include "test_host.h"

#include "smtp/TextRules.h"
#include "smtp/modMain.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

TestHost::TestHost()
{
    modMain::resetForTests();
    modMain::setHost(this);
    m_boxCloser.setInterval(5);
    QObject::connect(&m_boxCloser, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        boxes.append(box->windowTitle() + u'|' + box->text());
        box->button(QMessageBox::Ok)->click();
    });
}

TestHost::~TestHost()
{
    modMain::prcCloseConnection();
    modMain::setHost(nullptr);
}

void TestHost::setStatusCaption(const QString& strCaption)
{
    status = strCaption;
    statusLines.append(strCaption);
}

void TestHost::prcEnableControls(int bolEnable)
{
    enableCalls.append(bolEnable);
}

void TestHost::cmdSend_Click()
{
    if (caption == QLatin1String("Send Mail")) {
        caption = QStringLiteral("Stop");
        prcEnableControls(0);
        modMain::prcConnectServer(TextRules::trimmed(server));
        return;
    }
    caption = QStringLiteral("Send Mail");
    prcEnableControls(-1);
    modMain::prcCloseConnection();
    setStatusCaption(QStringLiteral("Status : Ready to e-mail"));
}

void TestHost::send(const QString& strServer)
{
    server = strServer;
    cmdSend_Click();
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
