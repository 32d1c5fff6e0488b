#include "windows/formCopies.h"

#include "common/TextRules.h"
#include "controls/Accessibility.h"
#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "controls/TextBox.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/label.h"
#include "platform/win32.h"
#include "send/SendWords.h"
#include "smtp/AddressList.h"
#include "windows/WindowLook.h"

#include <QStringList>

#include <utility>

namespace {

constexpr float kWidth = 6000;
constexpr float kLabelLeft = 120;
constexpr float kLabelWidth = 840;
constexpr float kInputLeft = 1080;
constexpr float kInputWidth = 4680;
constexpr float kButtonTop = 1680;

const QString kCaption = QStringLiteral("Cc/Bcc");

} // namespace

forms::DefaultInstance<formCopies>& formCopies::instance()
{
    static forms::DefaultInstance<formCopies> theInstance;
    return theInstance;
}

formCopies::formCopies()
{
    WindowLook::dress(*this, QStringLiteral("Quillpost Copies"), kWidth, 2280);
    prcBuildLayout();
    prcConnectHandlers();
}

// --- The words of the compose window's button --------------------------------------------------

QString formCopies::buttonCaption(const QString& strCc, const QString& strBcc)
{
    const qsizetype count = AddressList::parseOptional(strCc).entries().size()
        + AddressList::parseOptional(strBcc).entries().size();
    return count == 0 ? kCaption : kCaption + u" ("_qs + QString::number(count) + u')';
}

QString formCopies::buttonToolTip(const QString& strCc, const QString& strBcc)
{
    QStringList lines;
    for (const auto& [name, field] : {std::pair(u"Cc: "_qs, strCc), std::pair(u"Bcc: "_qs, strBcc)}) {
        if (!TextRules::trimmed(field).isEmpty()) {
            lines.append(name + TextRules::trimmed(field));
        }
    }
    return lines.isEmpty() ? QStringLiteral("Copies and blind copies") : lines.join(u'\n');
}

QString formCopies::fault(const QString& strName, const QString& strField)
{
    if (TextRules::hasLineBreak(strField)) {
        return strName + u" must be on one line."_qs;
    }
    const AddressList list = AddressList::parseOptional(strField);
    switch (list.problem()) {
    case AddressList::Problem::None:
        return QString();
    case AddressList::Problem::EmptyEntry:
        return strName + u": "_qs
            + SendWords::refusal(SendRequest::Problem::EmptyRecipient, QString(), list.faultyEntry());
    case AddressList::Problem::NotAnAddress:
        return strName + u": "_qs
            + SendWords::refusal(SendRequest::Problem::NotAnAddress, QString(), list.faultyEntry());
    }
    return QString();
}

// --- The layout -----------------------------------------------------------------------------------

void formCopies::prcBuildLayout()
{
    FormControl1 = WindowLook::newTitleBar(*this);

    WindowLook::newLabel(this, QStringLiteral("Cc : "), kLabelLeft, 630, kLabelWidth,
                         forms::Label::RightJustify);
    txtCc = WindowLook::newField(this, kInputLeft, 600, kInputWidth);
    txtCc->setObjectName(QStringLiteral("txtCc"));
    txtCc->setToolTipText(QStringLiteral("Copies: every recipient sees these addresses"));
    Accessibility::nameField(txtCc->innerBox()->editor(), QStringLiteral("Cc"), txtCc->ToolTipText());

    WindowLook::newLabel(this, QStringLiteral("Bcc : "), kLabelLeft, 1110, kLabelWidth,
                         forms::Label::RightJustify);
    txtBcc = WindowLook::newField(this, kInputLeft, 1080, kInputWidth);
    txtBcc->setObjectName(QStringLiteral("txtBcc"));
    txtBcc->setToolTipText(QStringLiteral("Blind copies: no recipient sees these addresses"));
    Accessibility::nameField(txtBcc->innerBox()->editor(), QStringLiteral("Bcc"), txtBcc->ToolTipText());

    cmdOK = WindowLook::newButton(this, QStringLiteral("OK"), 1500, kButtonTop);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = WindowLook::newButton(this, QStringLiteral("Cancel"), 3165, kButtonTop);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    shapeBorder = WindowLook::newFrame(this);
}

void formCopies::prcConnectHandlers()
{
    connect(FormControl1, &FormControl::FormClose, this, &formCopies::cmdCancel_Click);
    connect(cmdOK, &CommandButton::Click, this, &formCopies::cmdOK_Click);
    connect(cmdCancel, &CommandButton::Click, this, &formCopies::cmdCancel_Click);
    watchDialogKeys();
}

QList<QWidget*> formCopies::tabRing() const
{
    return {txtCc->innerBox()->editor(), txtBcc->innerBox()->editor()};
}

// --- Opening and answering ------------------------------------------------------------------------

void formCopies::Form_Load()
{
    WindowLook::fitChrome(*this, FormControl1, shapeBorder);
}

void formCopies::ask(forms::Form* owner, const QString& strCc, const QString& strBcc, Answered answered)
{
    if (isVisible()) {
        activateWindow();
        return;
    }
    m_answered = std::move(answered);
    openOver(owner);
    txtCc->setText(strCc);
    txtBcc->setText(strBcc);
    Show();
    activateWindow();
    txtCc->SetFocus();
}

void formCopies::cmdOK_Click()
{
    if (!m_answered) {
        return;
    }
    // A fault found now is named beside its field; found only at Send, it would name a field the
    // compose window does not show.
    const std::pair<TextBox*, QString> fields[] = {{txtCc, QStringLiteral("Cc")},
                                                   {txtBcc, QStringLiteral("Bcc")}};
    for (const auto& [field, name] : fields) {
        const QString text = fault(name, field->Text());
        if (!text.isEmpty()) {
            win32::MsgBox(text, win32::MB_OK, SendWords::kTitle);
            field->SetFocus();
            return;
        }
    }
    prcAnswer(true);
}

void formCopies::cmdCancel_Click()
{
    prcAnswer(false);
}

void formCopies::Form_Unload(std::int16_t& Cancel)
{
    Q_UNUSED(Cancel);
    // Closed some other way than OK or Cancel: the question is answered as Cancel.
    Answered answered = std::exchange(m_answered, nullptr);
    if (answered) {
        answered(false, QString(), QString());
    }
}

void formCopies::prcAnswer(bool bolOk)
{
    // Taken before Unload, so Form_Unload finds the question answered.
    Answered answered = std::exchange(m_answered, nullptr);
    const QString strCc = txtCc->Text();
    const QString strBcc = txtBcc->Text();
    Unload();
    if (answered) {
        answered(bolOk, bolOk ? strCc : QString(), bolOk ? strBcc : QString());
    }
}
