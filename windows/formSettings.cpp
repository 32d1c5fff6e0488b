#include "windows/formSettings.h"

#include "controls/CommandButton.h"
#include "controls/FlatCheckBox.h"
#include "controls/FlatChoice.h"
#include "controls/FormControl.h"
#include "controls/TextBox.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/label.h"
#include "platform/forms/property_bag.h"
#include "platform/forms/shape.h"
#include "send/SendWords.h"
#include "settings/Credentials.h"
#include "smtp/EffectiveSecurity.h"
#include "smtp/ServerAddress.h"
#include "smtp/TextRules.h"
#include "windows/WindowLook.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>

namespace {

// The names on the left end here; the inputs start after a small gap.
constexpr float kLabelLeft = 120;
constexpr float kLabelWidth = 1335;
constexpr float kInputLeft = 1560;
constexpr float kInputWidth = 5160;

// The chooser's options, in the order of SendRequest::Security.
const QStringList kSecurityOptions{QStringLiteral("Automatic"), QStringLiteral("SSL/TLS"),
                                   QStringLiteral("STARTTLS"), QStringLiteral("None")};

int indexOf(SendRequest::Security security)
{
    return int(security);
}

SendRequest::Security securityAt(int index)
{
    return SendRequest::Security(index);
}

} // namespace

forms::DefaultInstance<formSettings>& formSettings::instance()
{
    static forms::DefaultInstance<formSettings> theInstance;
    return theInstance;
}

formSettings::formSettings()
{
    WindowLook::dress(*this, QStringLiteral("Quillpost Settings"), 6900, 4440);
    prcBuildLayout();
    prcConnectHandlers();
}

// --- The layout -----------------------------------------------------------------------------------

void formSettings::prcBuildLayout()
{
    FormControl1 = new FormControl(this);
    FormControl1->setObjectName(QStringLiteral("FormControl1"));
    forms::PropertyBag titleLayout{{QStringLiteral("caption"), QStringLiteral("Quillpost Settings")},
                                   {QStringLiteral("alwaysontop_button"), false},
                                   {QStringLiteral("minimize_button"), false}};
    FormControl1->buildFromLayout(titleLayout);
    FormControl1->Move(0, 0, 6555, 390);

    WindowLook::newLabel(this, QStringLiteral("Security : "), kLabelLeft, 630, kLabelWidth, forms::Label::RightJustify);
    chcSecurity = new FlatChoice(this);
    chcSecurity->setObjectName(QStringLiteral("chcSecurity"));
    chcSecurity->setOptions(kSecurityOptions);
    chcSecurity->Move(kInputLeft, 600, kInputWidth, 330);
    lblAutomatic = WindowLook::newLabel(this, QString(), kInputLeft, 1020, kInputWidth, forms::Label::LeftJustify);
    lblAutomatic->setObjectName(QStringLiteral("lblAutomatic"));

    WindowLook::newLabel(this, QStringLiteral("User name : "), kLabelLeft, 1470, kLabelWidth, forms::Label::RightJustify);
    txtUser = prcNewTextBox(kInputLeft, 1440, 4080);
    txtUser->setObjectName(QStringLiteral("txtUser"));
    cmdUseSender = prcNewButton(QStringLiteral("Sender"), 5700, 1440, 1020, 330);
    cmdUseSender->setObjectName(QStringLiteral("cmdUseSender"));
    cmdUseSender->setToolTipText(QStringLiteral("Use the sender's address as the user name"));

    WindowLook::newLabel(this, QStringLiteral("Password : "), kLabelLeft, 1950, kLabelWidth, forms::Label::RightJustify);
    txtPassword = prcNewTextBox(kInputLeft, 1920, kInputWidth);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    // Dots on the screen, nothing for the clipboard to take, and no copy left behind unwiped.
    txtPassword->setSecret(true);
    chkRemember = new FlatCheckBox(this);
    chkRemember->setObjectName(QStringLiteral("chkRemember"));
    chkRemember->setCaption(QStringLiteral("Remember the password"));
    chkRemember->Move(kInputLeft, 2400, kInputWidth, 285);
    lblKeyring = WindowLook::newLabel(this, SendWords::kNoKeyring, kLabelLeft, 2760, 6660, forms::Label::Center);
    lblKeyring->setObjectName(QStringLiteral("lblKeyring"));
    lblKeyring->setFont(QStringLiteral("Arial"), 9);
    // Shown once the keyring is known to be missing.
    lblKeyring->setVisible(false);

    WindowLook::newLabel(this, QStringLiteral("CA file : "), kLabelLeft, 3210, kLabelWidth, forms::Label::RightJustify);
    txtCaFile = prcNewTextBox(kInputLeft, 3180, 4560);
    txtCaFile->setObjectName(QStringLiteral("txtCaFile"));
    txtCaFile->setToolTipText(QStringLiteral("A PEM file of certificates to trust for a server of your own"));
    cmdBrowse = prcNewButton(QStringLiteral("…"), 6180, 3180, 540, 330);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));

    cmdSave = prcNewButton(QStringLiteral("Save"), 1980, 3780, 1335, 375);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdCancel = prcNewButton(QStringLiteral("Cancel"), 3600, 3780, 1335, 375);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    shapeBorder = WindowLook::newFrame(this);
}

TextBox* formSettings::prcNewTextBox(float sngLeft, float sngTop, float sngWidth)
{
    auto* field = new TextBox(this);
    forms::PropertyBag layout{{QStringLiteral("text"), QString()}};
    field->buildFromLayout(layout);
    field->Move(sngLeft, sngTop, sngWidth, 330);
    return field;
}

CommandButton* formSettings::prcNewButton(const QString& strCaption, float sngLeft, float sngTop,
                                          float sngWidth, float sngHeight)
{
    auto* button = new CommandButton(this);
    forms::PropertyBag layout{{QStringLiteral("caption"), strCaption}};
    button->buildFromLayout(layout);
    button->Move(sngLeft, sngTop, sngWidth, sngHeight);
    return button;
}

void formSettings::prcConnectHandlers()
{
    connect(FormControl1, &FormControl::FormClose, this, &formSettings::cmdCancel_Click);
    connect(chcSecurity, &FlatChoice::changed, this, &formSettings::chcSecurity_Changed);
    connect(txtUser, &TextBox::Change, this, &formSettings::prcUpdateAutomaticLine);
    connect(cmdUseSender, &CommandButton::Click, this, &formSettings::cmdUseSender_Click);
    connect(cmdBrowse, &CommandButton::Click, this, &formSettings::cmdBrowse_Click);
    connect(cmdSave, &CommandButton::Click, this, &formSettings::cmdSave_Click);
    connect(cmdCancel, &CommandButton::Click, this, &formSettings::cmdCancel_Click);
    watchDialogKeys();
}

QList<QWidget*> formSettings::tabRing() const
{
    return {chcSecurity, txtUser->innerBox()->editor(), txtPassword->innerBox()->editor(), chkRemember,
            txtCaFile->innerBox()->editor()};
}

// --- Opening --------------------------------------------------------------------------------------

void formSettings::Form_Load()
{
    const float W = Width();
    const float H = Height();
    shapeBorder->Move(15, 15, W - 30, H - 30);
    FormControl1->setLeft(0);
    FormControl1->setWidth(Width() - 10);
}

void formSettings::openFor(forms::Form* owner, Credentials& credentials, const QString& serverText,
                           const QString& senderText)
{
    if (isVisible()) {
        activateWindow();
        return;
    }
    m_credentials = &credentials;
    m_serverText = serverText;
    m_senderText = senderText;
    openOver(owner);
    prcShowSettings(credentials.settings());
    prcProbeKeyring();
    Show();
    activateWindow();
    chcSecurity->setFocus(Qt::ActiveWindowFocusReason);
}

void formSettings::prcShowSettings(const ConnectionSettings& settings)
{
    chcSecurity->setCurrent(indexOf(settings.security));
    m_lastSecurity = chcSecurity->current();
    // Saved that way before means nothing for a login named now: the agreement belongs to a user on
    // a server, and the credentials know which pairs were agreed to.
    m_agreedHere.reset();
    txtUser->setText(settings.user);
    // The password held is never shown again: the field stays empty, and empty keeps it.
    txtPassword->setText(QString());
    chkRemember->setChecked(settings.rememberPassword);
    txtCaFile->setText(settings.caFile);
    prcUpdateAutomaticLine();
}

void formSettings::prcProbeKeyring()
{
    lblKeyring->setVisible(false);
    QPointer<formSettings> self(this);
    m_credentials->probe([self](Keyring::Answer answer) {
        if (!self.isNull() && !self->isUnloaded()) {
            self->lblKeyring->setVisible(answer == Keyring::Answer::NoKeyring);
        }
    });
}

// --- The line under the chooser ------------------------------------------------------------------

QString formSettings::automaticLine(const QString& strServer, bool bolLogin, SendRequest::Security security)
{
    ServerAddress::Problem problem = ServerAddress::Problem::None;
    const std::optional<ServerAddress> address = ServerAddress::parse(TextRules::trimmed(strServer), &problem);
    if (!address && security == SendRequest::Security::Automatic) {
        return QStringLiteral("Automatic follows the server's port: 465, 587 or another");
    }
    // Without a server the line names the choice instead of the port.
    const QString lead = address ? QStringLiteral("Port %1: ").arg(address->port)
                                 : kSecurityOptions.at(indexOf(security)) + QStringLiteral(": ");
    const bool bolByPort = security == SendRequest::Security::Automatic;
    switch (effectiveSecurity(security, address ? address->port : 0, bolLogin)) {
    case SendRequest::Security::Tls:
        return lead + QStringLiteral("encrypted from the start");
    case SendRequest::Security::StartTls:
        if (!bolByPort || address->port == 587) {
            return lead + QStringLiteral("STARTTLS required");
        }
        return lead + QStringLiteral("STARTTLS required, as a login never travels in clear");
    default:
        if (!bolByPort) {
            return lead + QStringLiteral("no encryption: the login and the message travel in clear");
        }
        return lead + QStringLiteral("no encryption, as plain SMTP");
    }
}

void formSettings::prcUpdateAutomaticLine()
{
    lblAutomatic->setCaption(automaticLine(m_serverText, !TextRules::trimmed(txtUser->Text()).isEmpty(),
                                           securityAt(chcSecurity->current())));
}

// --- Events ---------------------------------------------------------------------------------------

void formSettings::chcSecurity_Changed(int intIndex)
{
    if (securityAt(intIndex) == SendRequest::Security::None && !prcConfirmNoEncryption()) {
        chcSecurity->setCurrent(m_lastSecurity);
    } else {
        m_lastSecurity = intIndex;
    }
    prcUpdateAutomaticLine();
}

QString formSettings::prcLoginKey() const
{
    return Credentials::keyFor(TextRules::trimmed(txtUser->Text()), m_serverText);
}

bool formSettings::prcConfirmNoEncryption()
{
    if (TextRules::trimmed(txtUser->Text()).isEmpty()) {
        return true;
    }
    const QString key = prcLoginKey();
    if ((m_agreedHere && *m_agreedHere == key) || (m_credentials && m_credentials->clearLoginAgreed(key))) {
        return true;
    }
    QMessageBox box(QMessageBox::Warning, SendWords::kTitle, SendWords::kClearLoginWarning,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        return false;
    }
    m_agreedHere = key;
    return true;
}

void formSettings::cmdUseSender_Click()
{
    txtUser->setText(TextRules::trimmed(m_senderText));
}

void formSettings::cmdBrowse_Click()
{
    // Qt's own dialog: the same on every desktop, and no portal or desktop service needed.
    QFileDialog dialog(this, QStringLiteral("Choose a CA file"), QFileInfo(txtCaFile->Text()).path(),
                       QStringLiteral("Certificates (*.pem *.crt *.cer);;All files (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        txtCaFile->setText(dialog.selectedFiles().constFirst());
    }
}

void formSettings::cmdSave_Click()
{
    if (m_closing) {
        return;
    }
    const SendRequest::Security security = securityAt(chcSecurity->current());
    if (security == SendRequest::Security::None && !prcConfirmNoEncryption()) {
        return;
    }
    ConnectionSettings settings;
    settings.security = security;
    settings.user = TextRules::trimmed(txtUser->Text());
    settings.caFile = TextRules::trimmed(txtCaFile->Text());
    settings.rememberPassword = chkRemember->isChecked();
    const bool bolClearLogin = security == SendRequest::Security::None && !settings.user.isEmpty();
    if (m_credentials) {
        m_credentials->save(settings, SecretBytes::fromText(txtPassword->Text()), m_serverText,
                            bolClearLogin ? prcLoginKey() : QString());
    }
    txtPassword->setText(QString());
    m_closing = true;
    Unload();
}

void formSettings::cmdCancel_Click()
{
    if (m_closing) {
        return;
    }
    txtPassword->setText(QString());
    m_closing = true;
    Unload();
}
