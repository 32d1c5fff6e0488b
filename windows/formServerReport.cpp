#include "windows/formServerReport.h"

#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "platform/forms/units.h"
#include "platform/win32.h"
#include "send/SendWords.h"
#include "servercheck/ServerReport.h"
#include "windows/WindowLook.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

namespace {

constexpr float kWidth = 10500;
constexpr float kHeight = 7200;
constexpr float kMargin = 150;
constexpr float kButtonTop = kHeight - 600;

const QString kCaption = QStringLiteral("Quillpost Server Check");

QString askForSavePath(QWidget* parent)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save the report"),
                                        QStringLiteral("quillpost-server-check.txt"),
                                        QStringLiteral("Text files (*.txt)"));
}

formServerReport::SavePathChooser& savePathChooser()
{
    static formServerReport::SavePathChooser chooser = askForSavePath;
    return chooser;
}

} // namespace

forms::DefaultInstance<formServerReport>& formServerReport::instance()
{
    static forms::DefaultInstance<formServerReport> theInstance;
    return theInstance;
}

void formServerReport::setSavePathChooser(SavePathChooser chooser)
{
    savePathChooser() = chooser ? std::move(chooser) : askForSavePath;
}

formServerReport::formServerReport()
{
    WindowLook::dress(*this, kCaption, kWidth, kHeight);
    prcBuildLayout();
    connect(FormControl1, &FormControl::FormClose, this, &formServerReport::FormControl1_FormClose);
    connect(cmdCopy, &CommandButton::Click, this, &formServerReport::cmdCopy_Click);
    connect(cmdSave, &CommandButton::Click, this, &formServerReport::cmdSave_Click);
}

void formServerReport::prcBuildLayout()
{
    FormControl1 = WindowLook::newTitleBar(*this);

    txtReport = new QPlainTextEdit(this);
    txtReport->setObjectName(QStringLiteral("txtReport"));
    // Read, selected and copied, never typed into; a screen reader names it by what it holds.
    txtReport->setReadOnly(true);
    txtReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtReport->setAccessibleName(QStringLiteral("Server check report"));
    // Tab goes on to Copy and Save: there is nothing to type here.
    txtReport->setTabChangesFocus(true);
    txtReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtReport->setFrameShape(QFrame::NoFrame);
    // The report lines its values up in columns, as the Log's dialogue does.
    txtReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    WindowLook::darkText(txtReport);
    const float pixel = forms::kTwipsPerPixel;
    txtReport->setGeometry(int(kMargin / pixel), int(480 / pixel), int((kWidth - 2 * kMargin) / pixel),
                           int((kButtonTop - 600) / pixel));

    cmdCopy = WindowLook::newButton(this, QStringLiteral("Copy"), kWidth - 2 * WindowLook::kButtonWidth - 300,
                                    kButtonTop);
    cmdCopy->setObjectName(QStringLiteral("cmdCopy"));
    cmdCopy->setToolTipText(QStringLiteral("The whole report to the clipboard"));
    cmdSave = WindowLook::newButton(this, QStringLiteral("Save…"), kWidth - WindowLook::kButtonWidth - 150,
                                    kButtonTop);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setToolTipText(QStringLiteral("The whole report to a text file"));

    shapeBorder = WindowLook::newFrame(this);
}

void formServerReport::Form_Load()
{
    WindowLook::fitChrome(*this, FormControl1, shapeBorder);
}

void formServerReport::showReport(const ServerReport& report)
{
    txtReport->setPlainText(report.text());
    Show();
    raise();
    activateWindow();
    txtReport->setFocus(Qt::ActiveWindowFocusReason);
}

QString formServerReport::reportText() const
{
    return txtReport->toPlainText();
}

void formServerReport::cmdCopy_Click()
{
    const QString text = reportText();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void formServerReport::cmdSave_Click()
{
    const QString text = reportText();
    if (text.isEmpty()) {
        return;
    }
    const QString path = savePathChooser()(this);
    if (path.isEmpty()) {
        return;
    }
    WindowLook::saveTextFile(path, text, u"The report"_qs);
}

void formServerReport::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Unload();
        return;
    }
    forms::Form::keyPressEvent(event);
}

void formServerReport::FormControl1_FormClose()
{
    Unload();
}
