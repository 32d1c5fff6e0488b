#include "windows/formMain.h"

#include "common/TextRules.h"
#include "controls/Accessibility.h"
#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "controls/Palette.h"
#include "controls/TextBox.h"
#include "platform/forms/app.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/label.h"
#include "platform/forms/property_bag.h"
#include "platform/forms/shape.h"
#include "platform/win32.h"
#include "send/SendWords.h"
#include "settings/SettingsStore.h"
#include "windows/DraftKeeper.h"
#include "windows/MessageText.h"
#include "windows/TabRing.h"
#include "windows/QuestionBox.h"
#include "windows/WindowLook.h"
#include "windows/formAbout.h"
#include "windows/formAttachments.h"
#include "windows/formCopies.h"
#include "windows/formLog.h"
#include "windows/formPassword.h"
#include "windows/formSettings.h"
#include "windows/formSignIn.h"
#include "windows/pictures.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>

#include <algorithm>

namespace {

const QString kSendMail = QStringLiteral("Send Mail");
const QString kStop = QStringLiteral("Stop");

using Palette::kBlack;
using Palette::kGrey;
using Palette::kWhite;
// The title bar's light blue.
using Palette::kLightBlue;
// Two pixels.
constexpr float kProgressHeight = 30;
// The line of copies under the message box, and the gap above it.
constexpr float kCopiesRow = 300;

// The fields and their names share one look: Verdana 8.25 pt.
using WindowLook::kFontName;
using WindowLook::kFontSize;

// The copies field by field ("Cc: a, b   Bcc: c"); empty without copies.
QStringList copiesByField(const QString& strCc, const QString& strBcc)
{
    QStringList fields;
    for (const auto& [name, field] : {std::pair(u"Cc: "_qs, strCc), std::pair(u"Bcc: "_qs, strBcc)}) {
        if (!TextRules::trimmed(field).isEmpty()) {
            fields.append(name + TextRules::trimmed(field));
        }
    }
    return fields;
}

QString copiesLine(const QString& strCc, const QString& strBcc)
{
    return copiesByField(strCc, strBcc).join(u"   "_qs);
}

QString recipientList(const QString& strTo, const QString& strCc, const QString& strBcc)
{
    QStringList lines;
    if (!TextRules::trimmed(strTo).isEmpty()) {
        lines.append(u"To: "_qs + TextRules::trimmed(strTo));
    }
    return (lines + copiesByField(strCc, strBcc)).join(u'\n');
}

bool isBlank(const QString& strText)
{
    return TextRules::trimmed(strText).isEmpty();
}

} // namespace

formMain::formMain()
{
    setCaption(SendWords::kTitle);
    setBackColor(kBlack);
    setShowInTaskbar(true);
    setIcon(pictures::icon());
    setWidth(5850);
    setHeight(5655);
    prcBuildLayout();
    prcBuildCopiesLine();
    prcAlignLabels();
    prcSetTabOrder();
    prcConnectHandlers();
    prcConnectKeys();
    prcConnectSession();
    m_draft = new DraftKeeper(txtTo, txtSubject, txtMessage, m_messageText, this);
}

formMain::~formMain() = default;

// --- The stored layout ----------------------------------------------------------------------------

void formMain::prcBuildLayout()
{
    // By tab index, then the windowless items; windowless items made earlier lie in front.
    txtServer = prcNewTextBox(2640, 600);
    txtFrom = prcNewTextBox(2640, 1080);
    txtTo = prcNewTextBox(2640, 1560);
    txtSubject = prcNewTextBox(2640, 2040);

    txtMessage = new forms::EditBox(this, true);
    txtMessage->setObjectName(QStringLiteral("txtMessage"));
    txtMessage->setForeColor(kWhite);
    txtMessage->setBackColor(kBlack);
    txtMessage->setBorderStyle(0);
    txtMessage->setFont(kFontName, kFontSize);
    txtMessage->Move(233, 2790, 5350, 1760);
    m_messageText = new MessageText(txtMessage->document(), this);

    FormControl1 = new FormControl(this);
    FormControl1->setObjectName(QStringLiteral("FormControl1"));
    forms::PropertyBag titleLayout{{QStringLiteral("caption"), QStringLiteral("Quillpost v1.0 By Tamberlyn")},
                                   {QStringLiteral("minimize_button"), false}};
    FormControl1->buildFromLayout(titleLayout);
    FormControl1->Move(0, 0, 5490, 390);

    Label1 = prcNewLabel(QStringLiteral("SMTP Server : "), 1080, 600, 1455, 255, forms::Label::RightJustify);
    Label2 = prcNewLabel(QStringLiteral("Your e-mail address : "), 480, 1080, 2055, 255, forms::Label::RightJustify);
    Label3 = prcNewLabel(QStringLiteral("Recipient e-mail address : "), 120, 1560, 2415, 255,
                         forms::Label::RightJustify);
    Label4 = prcNewLabel(QStringLiteral("Subject : "), 1560, 2040, 975, 255, forms::Label::RightJustify);
    cmdSend = prcNewButton(kSendMail, 458);
    Label5 = prcNewLabel(QStringLiteral("Message : "), 120, 2400, 975, 255, forms::Label::RightJustify);
    // Made before the status line and its box, so it lies in front of both.
    shapeProgress = prcNewShape(0, 0, 0, kProgressHeight, 1);
    shapeProgress->setBorderStyle(0);
    shapeProgress->setBackStyle(1);
    shapeProgress->setBackColor(kLightBlue);
    shapeProgress->setVisible(false);
    lblStatus = prcNewLabel(QString(), 120, 5280, 5640, 195, forms::Label::LeftJustify);
    setStatusCaption(SendWords::kReady);
    cmdClear = prcNewButton(QStringLiteral("Clear"), 2258);
    cmdAbout = prcNewButton(QStringLiteral("About"), 4058);
    // In the empty part of the server row, left of its label, so nothing else moves.
    cmdSettings = new CommandButton(this);
    forms::PropertyBag settingsLayout{{QStringLiteral("caption"), QStringLiteral("Settings")}};
    cmdSettings->buildFromLayout(settingsLayout);
    cmdSettings->Move(150, 585, 870, 360);
    cmdSettings->setToolTipText(QStringLiteral("Security, login and CA file"));
    // The recipient row's label fills that row, so the button sits in the empty left part of the
    // subject row just under it; nothing else moves.
    cmdCopies = new CommandButton(this);
    forms::PropertyBag copiesLayout{{QStringLiteral("caption"), QStringLiteral("Cc/Bcc")}};
    cmdCopies->buildFromLayout(copiesLayout);
    cmdCopies->Move(150, 2025, 1215, 360);
    cmdCopies->setToolTipText(formCopies::buttonToolTip(QString(), QString()));
    // The message row's label leaves its right part empty up to the subject field's column.
    cmdAttach = new CommandButton(this);
    forms::PropertyBag attachLayout{{QStringLiteral("caption"), formAttachments::buttonCaption({})}};
    cmdAttach->buildFromLayout(attachLayout);
    cmdAttach->Move(1215, 2385, 1215, 315);
    cmdAttach->setToolTipText(formAttachments::buttonToolTip({}));
    // At the right end of the message label's row, which the label leaves empty.
    cmdLog = new CommandButton(this);
    forms::PropertyBag logLayout{{QStringLiteral("caption"), QStringLiteral("Log")}};
    cmdLog->buildFromLayout(logLayout);
    cmdLog->Move(4485, 2385, 1080, 315);
    cmdLog->setToolTipText(QStringLiteral("Every command and reply of this run's sends"));
    // In the narrow strip right of the server field, the only empty place beside it: too narrow for
    // the words, so they are its tool tip and its name for a screen reader. Hidden until Load knows
    // whether a server was saved.
    cmdFindSettings = new CommandButton(this);
    forms::PropertyBag findLayout{{QStringLiteral("caption"), QStringLiteral("?")}};
    cmdFindSettings->buildFromLayout(findLayout);
    cmdFindSettings->Move(5565, 600, 225, 330);
    cmdFindSettings->setToolTipText(QStringLiteral("Find settings: your server from your e-mail address"));
    cmdFindSettings->setAccessibleName(QStringLiteral("Find settings"));
    cmdFindSettings->setVisible(false);

    Shape2 = prcNewShape(165, 2715, 5535, 1905, 1);
    shapeStatus = prcNewShape(240, 1920, 495, 375, 1);
    shapeBorder = prcNewShape(5520, 0, 255, 375, 2);

    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtServer->setToolTipText(QStringLiteral("host, host:port or [IPv6 address]:port"));
    txtFrom->setObjectName(QStringLiteral("txtFrom"));
    txtTo->setObjectName(QStringLiteral("txtTo"));
    txtSubject->setObjectName(QStringLiteral("txtSubject"));
    cmdSend->setObjectName(QStringLiteral("cmdSend"));
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    cmdAbout->setObjectName(QStringLiteral("cmdAbout"));
    cmdSettings->setObjectName(QStringLiteral("cmdSettings"));
    cmdCopies->setObjectName(QStringLiteral("cmdCopies"));
    cmdAttach->setObjectName(QStringLiteral("cmdAttach"));
    cmdLog->setObjectName(QStringLiteral("cmdLog"));
    cmdFindSettings->setObjectName(QStringLiteral("cmdFindSettings"));
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    prcNameForScreenReaders();
    shapeBorder->setObjectName(QStringLiteral("shapeBorder"));
    shapeStatus->setObjectName(QStringLiteral("shapeStatus"));
    shapeProgress->setObjectName(QStringLiteral("shapeProgress"));
}

void formMain::prcNameForScreenReaders()
{
    // A field is read out by the label drawn beside it and described by its tool tip.
    const QList<std::pair<TextBox*, forms::Label*>> fields{
        {txtServer, Label1}, {txtFrom, Label2}, {txtTo, Label3}, {txtSubject, Label4}};
    for (const auto& [field, label] : fields) {
        Accessibility::nameField(field->innerBox()->editor(), label->Caption(), field->ToolTipText());
    }
    Accessibility::nameField(txtMessage->editor(), Label5->Caption(), txtMessage->ToolTipText());
    Accessibility::markStatusLine(lblStatus);
}

TextBox* formMain::prcNewTextBox(float sngLeft, float sngTop)
{
    auto* field = new TextBox(this);
    // The stored empty text replaces the field's own default, so every field starts empty.
    forms::PropertyBag layout{{QStringLiteral("text"), QString()}};
    field->buildFromLayout(layout);
    field->Move(sngLeft, sngTop, 2895, 330);
    return field;
}

CommandButton* formMain::prcNewButton(const QString& strCaption, float sngLeft)
{
    auto* button = new CommandButton(this);
    forms::PropertyBag layout{{QStringLiteral("caption"), strCaption}};
    button->buildFromLayout(layout);
    button->Move(sngLeft, 4800, 1335, 375);
    return button;
}

forms::Label* formMain::prcNewLabel(const QString& strCaption, float sngLeft, float sngTop,
                                    float sngWidth, float sngHeight, int intAlignment)
{
    auto* label = new forms::Label(this);
    label->setAutoSize(false);
    label->setBackStyle(1);
    label->setBackColor(kBlack);
    label->setForeColor(kWhite);
    label->setBorderStyle(0);
    label->setFont(kFontName, kFontSize);
    label->setAlignment(intAlignment);
    label->Move(sngLeft, sngTop, sngWidth, sngHeight);
    label->setCaption(strCaption);
    return label;
}

forms::Shape* formMain::prcNewShape(float sngLeft, float sngTop, float sngWidth, float sngHeight,
                                    int intBorderWidth)
{
    auto* shape = new forms::Shape(this);
    shape->setBorderColor(kGrey);
    shape->setBorderStyle(1);
    shape->setBorderWidth(intBorderWidth);
    shape->setBackStyle(0);
    shape->Move(sngLeft, sngTop, sngWidth, sngHeight);
    return shape;
}

void formMain::prcAlignLabels()
{
    // The labels keep the layout's positions; each draws its caption lower in its own rectangle so
    // that it reads on the line of its field's text.
    const std::pair<forms::Label*, TextBox*> pairs[] = {
        {Label1, txtServer}, {Label2, txtFrom}, {Label3, txtTo}, {Label4, txtSubject}};
    for (const auto& [label, field] : pairs) {
        const int fieldBaseline = field->textBaseline();
        if (fieldBaseline >= 0) {
            label->setTextBaseline(field->y() + fieldBaseline - label->y());
        }
    }
}

void formMain::prcSetTabOrder()
{
    // Tab moves on from the message box instead of typing a tab into it.
    if (auto* messageEditor = qobject_cast<QPlainTextEdit*>(txtMessage->editor())) {
        messageEditor->setTabChangesFocus(true);
    }
}

QList<QWidget*> formMain::prcTabRing() const
{
    // The five inputs, then the flat buttons from the top of the window down and, along a row,
    // from left to right; the title bar's pin and cross come last.
    QList<QWidget*> ring{txtServer->innerBox()->editor(), txtFrom->innerBox()->editor(),
                         txtTo->innerBox()->editor(), txtSubject->innerBox()->editor(), txtMessage->editor()};
    ring << cmdSettings << cmdFindSettings << cmdCopies;
    ring << cmdAttach << cmdLog;
    ring << cmdSend << cmdClear << cmdAbout;
    ring << FormControl1->pinButton() << FormControl1->closeButton();
    return ring;
}

bool formMain::focusNextPrevChild(bool next)
{
    // One ring in that order; the layers of the composite fields (surface, edit box, line) must not
    // count as stops of their own, and a locked button is no stop.
    return TabRing::moveFocus(prcTabRing(), next) || forms::Form::focusNextPrevChild(next);
}

void formMain::prcConnectKeys()
{
    // From anywhere in the window: Ctrl+Enter sends (Enter alone stays a new line in the message),
    // Escape stops a send under way.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* send = new QShortcut(keys, this);
        connect(send, &QShortcut::activated, this, [this] {
            if (!m_session.isSending()) {
                cmdSend_Click();
            }
        });
    }
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, this, [this] {
        if (m_session.isSending()) {
            m_session.stop();
        }
    });
}

void formMain::prcConnectHandlers()
{
    connect(cmdSend, &CommandButton::Click, this, &formMain::cmdSend_Click);
    connect(cmdClear, &CommandButton::Click, this, &formMain::cmdClear_Click);
    connect(cmdAbout, &CommandButton::Click, this, &formMain::cmdAbout_Click);
    connect(cmdSettings, &CommandButton::Click, this, &formMain::cmdSettings_Click);
    connect(cmdFindSettings, &CommandButton::Click, this, &formMain::cmdFindSettings_Click);
    connect(txtServer, &TextBox::Change, this, &formMain::prcShowFirstStartFind);
    connect(cmdCopies, &CommandButton::Click, this, &formMain::cmdCopies_Click);
    connect(cmdAttach, &CommandButton::Click, this, &formMain::cmdAttach_Click);
    connect(&m_session, &SendSession::attachmentsChanged, this, &formMain::prcShowAttachments);
    prcAcceptFileDrops();
    connect(cmdLog, &CommandButton::Click, this, &formMain::cmdLog_Click);
    connect(FormControl1, &FormControl::FormClose, this, &formMain::FormControl1_FormClose);
}

// --- Events ---------------------------------------------------------------------------------------

void formMain::Form_Load()
{
    const float W = Width();
    const float H = Height();
    shapeBorder->Move(15, 15, W - 30, H - 30);

    const float sngBorderLeft = shapeBorder->Left();
    const float sngBorderHeight = shapeBorder->Height();
    const float sngBorderWidth = shapeBorder->Width();
    // From the border's height, not its bottom edge: the status line sits 15 twips higher.
    shapeStatus->Move(sngBorderLeft + 45, sngBorderHeight - 300, sngBorderWidth - 90, 260);

    const float sngStatusLeft = shapeStatus->Left();
    const float sngStatusTop = shapeStatus->Top();
    lblStatus->Move(sngStatusLeft + 45, sngStatusTop + 20);
    // Inside the box's one-pixel border, on its bottom edge; smtpProgress gives it its width.
    shapeProgress->Move(sngStatusLeft + 15, sngStatusTop + shapeStatus->Height() - 15 - kProgressHeight);

    FormControl1->setLeft(0);
    FormControl1->setWidth(Width() - 10);

    prcRestoreSettings();
    m_bolFirstStart = isBlank(txtServer->Text());
    prcShowFirstStartFind();
    const DraftStore::Draft draft = m_draft->restore();
    if (!draft.cc.isEmpty() || !draft.bcc.isEmpty()) {
        setCopies(draft.cc, draft.bcc);
    }
    prcFocusFirstEmptyInput();
}

void formMain::prcRestoreSettings()
{
    const SettingsStore store;
    const SettingsStore::ComposeFields fields = store.composeFields();
    txtServer->setText(fields.server);
    txtFrom->setText(fields.sender);
    m_credentials.load();
}

void formMain::prcFocusFirstEmptyInput()
{
    // A person who set the server and sender once starts at the recipient.
    const QList<TextBox*> fields{txtServer, txtFrom, txtTo, txtSubject};
    for (TextBox* field : fields) {
        if (field->Text().isEmpty()) {
            field->SetFocus();
            return;
        }
    }
    txtMessage->SetFocus();
}

void formMain::prcFocusFirstBlankInput()
{
    // The box does not say which input is blank; the cursor does.
    for (TextBox* field : {txtServer, txtFrom, txtTo, txtSubject}) {
        if (isBlank(field->Text())) {
            field->SetFocus();
            return;
        }
    }
    txtMessage->SetFocus();
}

void formMain::Form_Unload(std::int16_t& Cancel)
{
    // Closing is never refused. Ending the program takes the about window and the connection with
    // it and leaves the event loop; it does not exit the process, so the caller's code returns.
    Q_UNUSED(Cancel);
    m_draft->keep();
    // A keyring answer still on its way finds no send to finish.
    m_session.abandon();
    forms::App::End();
}

void formMain::cmdSend_Click()
{
    if (m_session.isSending()) {
        m_session.stop();
        return;
    }
    std::optional<SendRequest> request = prcCheckedRequest();
    if (!request || !prcConfirmRecipients()) {
        return;
    }
    m_session.start(std::move(*request), TextRules::trimmed(txtFrom->Text()));
}

std::optional<SendRequest> formMain::prcCheckedRequest()
{
    // Every input is read and tested, even after a blank one.
    bool bolBlank = isBlank(txtServer->Text());
    bolBlank = isBlank(txtFrom->Text()) || bolBlank;
    // The recipient may be left empty where copies name someone to send to.
    bolBlank = (isBlank(txtTo->Text()) && isBlank(m_cc) && isBlank(m_bcc)) || bolBlank;
    bolBlank = isBlank(txtSubject->Text()) || bolBlank;
    // The message can be large: its test stops at the first character that is not a space.
    bolBlank = txtMessage->isBlank() || bolBlank;
    if (bolBlank) {
        win32::MsgBox(QStringLiteral("Please fillup all the text fields."), win32::MB_OK, SendWords::kTitle);
        prcFocusFirstBlankInput();
        return std::nullopt;
    }

    // Pasted text can carry a line break into a one-line field, and the server field must name a
    // server: both are refused before anything is connected.
    const ConnectionSettings& settings = m_credentials.settings();
    const SendRequest::Fields fields{txtServer->Text(), txtFrom->Text(), txtTo->Text(), txtSubject->Text(),
                                     settings.security,  settings.user,  settings.caFile, m_cc, m_bcc};
    SendRequest::Problem problem;
    QString detail;
    std::optional<SendRequest> request = SendRequest::build(fields, openMessage(), &problem, &detail);
    if (!request) {
        win32::MsgBox(SendWords::refusal(problem, TextRules::trimmed(fields.server), detail), win32::MB_OK,
                      SendWords::kTitle);
    }
    return request;
}

void formMain::setPassword(SecretBytes password)
{
    m_credentials.holdPassword(Credentials::keyFor(m_credentials.settings().user, txtServer->Text()),
                               std::move(password));
}

bool formMain::hasPassword() const
{
    return m_credentials.hasPassword(Credentials::keyFor(m_credentials.settings().user, txtServer->Text()));
}

void formMain::cmdClear_Click()
{
    if (m_session.isSending()) {
        return;
    }
    txtServer->setText(QString());
    txtFrom->setText(QString());
    txtTo->setText(QString());
    txtSubject->setText(QString());
    txtMessage->setText(QString());
    setCopies(QString(), QString());
    setAttachments({});
    m_draft->discard();
}

void formMain::cmdAbout_Click()
{
    formAbout::instance()->Show();
}

void formMain::cmdSettings_Click()
{
    // The settings of a send under way are already in its request; changing them waits.
    if (m_session.isSending()) {
        return;
    }
    formSettings* settings = formSettings::instance().get();
    connect(settings, &formSettings::serverTextChosen, this, &formMain::prcSetServerText, Qt::UniqueConnection);
    settings->openFor(this, m_credentials, txtServer->Text(), txtFrom->Text());
}

void formMain::prcSetServerText(const QString& strServer)
{
    txtServer->setText(strServer);
}

// The settings window's own find, started there: the row taken fills the server field through
// serverTextChosen, as from its own button.
void formMain::cmdFindSettings_Click()
{
    if (m_session.isSending()) {
        return;
    }
    cmdSettings_Click();
    if (formSettings::instance().exists() && formSettings::instance()->isVisible()) {
        formSettings::instance()->startFind();
    }
}

void formMain::prcShowFirstStartFind()
{
    cmdFindSettings->setVisible(m_bolFirstStart && txtServer->Text().isEmpty());
}

void formMain::cmdCopies_Click()
{
    // The copies of a send under way are already in its request.
    if (m_session.isSending()) {
        return;
    }
    QPointer<formMain> self(this);
    const auto answered = [self](bool bolOk, const QString& strCc, const QString& strBcc) {
        if (self.isNull() || !bolOk) {
            return;
        }
        self->setCopies(strCc, strBcc);
    };
    formCopies::instance()->ask(this, m_cc, m_bcc, answered);
}

// Open during a send too: the window follows it line by line.
void formMain::cmdLog_Click()
{
    formLog::instance()->showLog(m_session.transcripts());
}

void formMain::setCopies(const QString& strCc, const QString& strBcc)
{
    m_cc = strCc;
    m_bcc = strBcc;
    prcShowCopies();
    m_draft->setCopies(m_cc, m_bcc);
}

void formMain::prcShowCopies()
{
    cmdCopies->setCaption(formCopies::buttonCaption(m_cc, m_bcc));
    cmdCopies->setToolTipText(formCopies::buttonToolTip(m_cc, m_bcc));
    const QString strLine = copiesLine(m_cc, m_bcc);
    prcShowCopiesLine(!strLine.isEmpty());
    lblCopies->setToolTipText(strLine);
    lblCopies->setAccessibleName(strLine);
    lblCopies->setCaption(
        lblCopies->fontMetrics().elidedText(strLine, Qt::ElideRight, lblCopies->width()));
}

void formMain::prcBuildCopiesLine()
{
    // Under the message box, across its width; the box gives up one line for it while there are
    // copies, and nothing else moves.
    m_sngFrameHeight = Shape2->Height();
    m_sngMessageHeight = txtMessage->Height();
    const float sngTop = Shape2->Top() + m_sngFrameHeight - kCopiesRow + 45;
    lblCopies = prcNewLabel(QString(), txtMessage->Left(), sngTop, txtMessage->Width(), kCopiesRow - 45,
                            forms::Label::LeftJustify);
    lblCopies->setObjectName(QStringLiteral("lblCopies"));
    lblCopies->setForeColor(kLightBlue);
    lblCopies->setVisible(false);
}

void formMain::prcShowCopiesLine(bool bolShown)
{
    const float sngRoom = bolShown ? kCopiesRow : 0;
    Shape2->Move(Shape2->Left(), Shape2->Top(), Shape2->Width(), m_sngFrameHeight - sngRoom);
    txtMessage->Move(txtMessage->Left(), txtMessage->Top(), txtMessage->Width(), m_sngMessageHeight - sngRoom);
    lblCopies->setVisible(bolShown);
}

bool formMain::prcCopiesLineComplete() const
{
    return lblCopies->Caption() == copiesLine(m_cc, m_bcc);
}

bool formMain::prcConfirmRecipients()
{
    if (prcCopiesLineComplete()) {
        return true;
    }
    QMessageBox box(QMessageBox::Question, SendWords::kTitle,
                    QStringLiteral("The message goes to:\n\n") + recipientList(txtTo->Text(), m_cc, m_bcc)
                        + QStringLiteral("\n\nSend it to all of them?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void formMain::cmdAttach_Click()
{
    // The files of a send under way are already in its request.
    if (m_session.isSending()) {
        return;
    }
    QPointer<formMain> self(this);
    const auto changed = [self](const QStringList& paths) {
        if (!self.isNull()) {
            self->setAttachments(paths);
        }
    };
    formAttachments::instance()->ask(this, attachments(), changed);
}

void formMain::prcShowAttachments(const QStringList& paths)
{
    cmdAttach->setCaption(formAttachments::buttonCaption(paths));
    cmdAttach->setToolTipText(formAttachments::buttonToolTip(paths));
}

void formMain::prcAcceptFileDrops()
{
    setAcceptDrops(true);
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

namespace {

// The local files a drag carries; empty for anything else (text, remote links).
QStringList droppedFiles(const QMimeData* data)
{
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}

} // namespace

bool formMain::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = droppedFiles(drop->mimeData());
        if (!paths.isEmpty()) {
            // While a send runs its files are settled; the drop is refused rather than kept for later.
            if (m_session.isSending()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            if (type == QEvent::Drop) {
                addAttachments(paths);
            }
            return true;
        }
    }
    return forms::Form::eventFilter(watched, event);
}

void formMain::FormControl1_FormClose()
{
    Unload();
}

void formMain::prcEnableControls(int bolEnable)
{
    const bool bolOn = bolEnable != forms::False;
    txtServer->setEnabled(bolOn);
    txtFrom->setEnabled(bolOn);
    txtTo->setEnabled(bolOn);
    txtSubject->setEnabled(bolOn);
    cmdSettings->setEnabled(bolOn);
    cmdFindSettings->setEnabled(bolOn);
    cmdCopies->setEnabled(bolOn);
    cmdAttach->setEnabled(bolOn);
    // Locked, not disabled: the message can still be scrolled, selected and copied during a send.
    txtMessage->setLocked(!bolOn);
}

// --- A send, as the session tells it ---------------------------------------------------------------

void formMain::prcConnectSession()
{
    connect(&m_session, &SendSession::phaseChanged, this, &formMain::prcShowPhase);
    connect(&m_session, &SendSession::statusChanged, this, &formMain::setStatusCaption);
    connect(&m_session, &SendSession::progress, this, &formMain::prcShowProgress);
    connect(&m_session, &SendSession::progressEnded, this, &formMain::prcHideProgress);
    connect(&m_session, &SendSession::clearLoginWanted, this, &formMain::prcConfirmClearLogin);
    connect(&m_session, &SendSession::tokenHostWanted, this, &formMain::prcConfirmTokenHost);
    connect(&m_session, &SendSession::passwordWanted, this, &formMain::prcAskPassword);
    connect(&m_session, &SendSession::keyringMissing, this, [] {
        if (formPassword::instance().exists()) {
            formPassword::instance()->showNoKeyring();
        }
    });
    connect(&m_session, &SendSession::finished, this, &formMain::prcShowOutcome);
    connect(&m_session, &SendSession::failed, this, &formMain::prcShowFailure);
    connect(&m_session, &SendSession::questionAsked, this, &formMain::prcAskAgain);
    connect(&m_session, &SendSession::refused, this,
            [](const QString& strWords) { win32::MsgBox(strWords, win32::MB_OK, SendWords::kTitle); });
    connect(&m_session, &SendSession::signInWanted, this, &formMain::prcWaitForSignIn);
    connect(&m_session, &SendSession::signInFailed, this, &formMain::prcShowSignInFailure);
    // A send tried again takes the fields as they stand; they are locked while it runs.
    m_session.setRequestMaker([this] { return prcCheckedRequest(); });
}

void formMain::prcShowPhase(SendSession::Phase phase)
{
    // Every caption and lock follows from the phase here; nothing reads the caption back.
    const bool bolReady = phase == SendSession::Phase::Ready;
    cmdSend->setCaption(bolReady ? kSendMail : kStop);
    prcEnableControls(bolReady ? forms::True : forms::False);
}

std::unique_ptr<MessageSource> formMain::openMessage() const
{
    return m_messageText->open();
}

void formMain::setStatusCaption(const QString& strCaption)
{
    lblStatus->setCaption(strCaption);
    // A long server name or failure reason does not fit the line; the tool tip shows all of it.
    lblStatus->setToolTipText(strCaption);
    // A screen reader reads each step as the line changes.
    Accessibility::announceName(lblStatus);
    emit statusChanged(strCaption);
}

void formMain::prcShowProgress(double share)
{
    // A message that went out whole in its first slice has no progress to show: an ordinary send
    // looks as it always did, with the status line alone.
    if (share >= 1.0 && !shapeProgress->isVisible()) {
        return;
    }
    const float sngFullWidth = shapeStatus->Width() - 30;
    shapeProgress->setWidth(sngFullWidth * static_cast<float>(std::clamp(share, 0.0, 1.0)));
    shapeProgress->setVisible(true);
}

void formMain::prcHideProgress()
{
    shapeProgress->setVisible(false);
    shapeProgress->setWidth(0);
}

void formMain::prcConfirmClearLogin()
{
    m_session.clearLoginAnswered(QuestionBox::warningYesNo(this, SendWords::kClearLoginWarning));
}

void formMain::prcConfirmTokenHost(const QString& strHost, const QString& strProvider)
{
    m_session.tokenHostAnswered(QuestionBox::warningYesNo(this, SendWords::tokenHostQuestion(strHost, strProvider)));
}

void formMain::prcAskPassword(const SendSession::PasswordQuestion& question)
{
    QPointer<formMain> self(this);
    const auto answered = [self](bool bolOk, SecretBytes password, bool bolRemember) {
        if (self.isNull()) {
            return;
        }
        if (bolOk) {
            self->m_session.passwordGiven(std::move(password), bolRemember);
        } else {
            self->m_session.passwordCancelled();
        }
    };
    const formPassword::Question asked{question.user, question.server, question.remember, question.noKeyring};
    formPassword::instance()->ask(this, asked, answered);
}

void formMain::prcShowOutcome(const SmtpOutcome& outcome)
{
    // A failure is shown by the box the session words for it (prcShowFailure, prcAskAgain).
    if (outcome.isSent()) {
        m_draft->discard();
        emit sendFinished(true);
    }
}

void formMain::prcShowFailure(const QString& strWords)
{
    win32::MsgBox(strWords, win32::MB_OK | win32::MB_ICONINFORMATION, SendWords::kErrorTitle);
    emit sendFinished(false);
}

void formMain::prcAskAgain(const SendSession::Question& question)
{
    const bool bolAgain = QuestionBox::tryAgain(question.text, question.action);
    emit sendFinished(false);
    m_session.questionAnswered(bolAgain);
}

void formMain::prcWaitForSignIn(const QString& strProvider)
{
    formSignIn::instance()->waitFor(this, m_session, strProvider);
}

void formMain::prcShowSignInFailure(const QString& strWords)
{
    win32::MsgBox(strWords, win32::MB_OK | win32::MB_ICONINFORMATION, SendWords::kErrorTitle);
    emit sendFinished(false);
}
