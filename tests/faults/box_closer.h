// Answers every modal message box the program opens, as soon as it is up, the way a person clicks
// OK, and keeps what each one said. A row that expects no box checks that the list stayed empty, and
// a box that comes when none was expected cannot hold the test.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class BoxCloser
{
public:
    BoxCloser()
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
        texts << box->text();
        box->buttons().constFirst()->click();
    }

    QTimer m_timer;
};
