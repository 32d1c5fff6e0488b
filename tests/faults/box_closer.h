// Answers every modal message box the program opens, as soon as it is up (or once it has been up
// for `hold`, as a person reading it takes a moment, and the program's loop goes on meanwhile), the
// way a person clicks OK, and keeps what each one said. A row that expects no box checks that the
// list stayed empty, and a box that comes when none was expected cannot hold the test.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>

class BoxCloser
{
public:
    explicit BoxCloser(std::chrono::milliseconds hold = std::chrono::milliseconds(0)) : m_hold(hold)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(10);
    }

    // The text of every box answered so far, in order.
    QStringList texts;

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->buttons().isEmpty()) {
            return;
        }
        if (box != m_seen) {
            m_seen = box;
            m_since.start();
        }
        if (m_since.elapsed() < m_hold.count()) {
            return;
        }
        m_seen = nullptr;
        texts << box->text();
        box->buttons().constFirst()->click();
    }

    std::chrono::milliseconds m_hold;
    QPointer<QMessageBox> m_seen;
    QElapsedTimer m_since;
    QTimer m_timer;
};
