#include "windows/QuestionBox.h"

#include "send/SendWords.h"

#include <QMessageBox>
#include <QPushButton>

namespace QuestionBox {

bool warningYesNo(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, SendWords::kTitle, text, QMessageBox::Yes | QMessageBox::No, owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool tryAgain(const QString& text, const QString& action)
{
    QMessageBox box;
    box.setWindowTitle(SendWords::kErrorTitle);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setIcon(QMessageBox::Information);
    QPushButton* cancel = box.addButton(SendWords::kCancel, QMessageBox::RejectRole);
    QPushButton* again = box.addButton(action, QMessageBox::ActionRole);
    box.setDefaultButton(again);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == again;
}

} // namespace QuestionBox
