#include "windows/formSettings.h"

#include "common/TextRules.h"
#include "controls/Accessibility.h"
#include "controls/CommandButton.h"
#include "controls/FlatCheckBox.h"
#include "controls/FlatChoice.h"
#include "controls/FormControl.h"
#include "controls/TextBox.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/label.h"
#include "send/SendWords.h"
#include "settings/Credentials.h"
#include "signin/OAuth2Providers.h"
#include "smtp/CaFile.h"
#include "smtp/EffectiveSecurity.h"
#include "smtp/ServerAddress.h"
#include "windows/QuestionBox.h"
#include "windows/WindowLook.h"
#include "windows/formFoundSettings.h"
#include "windows/formServerReport.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaEnum>
#include <QShortcut>
#include <QSslCertificate>

#include <algorithm>

namespace {

// The names on the left end here; the inputs start after a small gap.
constexpr float kLabelLeft = 120;
constexpr float kLabelWidth = 1335;
constexpr float kInputLeft = 1560;
constexpr float kInputWidth = 5160;
// The login chooser's names are long and the addresses are long: those rows take the window's width.
constexpr float kWideInputWidth = 10860;
constexpr float kWindowWidth = 12600;

// The chooser's options, in the order of ConnectionSettings::Login; the OAuth2 names are the
// provider table's.
QStringList loginOptions()
{
    return {QStringLiteral("Password"), OAuth2Providers::of(OAuth2Provider::Kind::Microsoft).choice,
            OAuth2Providers::of(OAuth2Provider::Kind::Google).choice,
            OAuth2Providers::of(OAuth2Provider::Kind::Other).choice};
}

OAuth2Provider::Kind providerOf(ConnectionSettings::Login login)
{
    switch (login) {
    case ConnectionSettings::Login::Microsoft:
        return OAuth2Provider::Kind::Microsoft;
    case ConnectionSettings::Login::Google:
        return OAuth2Provider::Kind::Google;
    default:
        return OAuth2Provider::Kind::Other;
    }
}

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

const QString kFindCaption = QStringLiteral("Find settings");
const QString kStopCaption = QStringLiteral("Stop");
const QString kCheckCaption = QStringLiteral("Check server");

// "465, 587 and 25".
QString portList(const QList<quint16>& ports)
{
    QStringList words;
    for (const quint16 port : ports) {
        words << QString::number(port);
    }
    const QString last = words.takeLast();
    return words.isEmpty() ? last : words.join(u", "_qs) + u" and "_qs + last;
}

SendRequest::Security securityOf(discovery::Protection protection)
{
    switch (protection) {
    case discovery::Protection::ImplicitTls:
        return SendRequest::Security::Tls;
    case discovery::Protection::StartTls:
        return SendRequest::Security::StartTls;
    case discovery::Protection::None:
        break;
    }
    return SendRequest::Security::None;
}

// A server that takes no login is one with no user name: the chooser keeps Password for it.
ConnectionSettings::Login loginOf(discovery::Login login)
{
    switch (login) {
    case discovery::Login::OAuth2Microsoft:
        return ConnectionSettings::Login::Microsoft;
    case discovery::Login::OAuth2Google:
        return ConnectionSettings::Login::Google;
    case discovery::Login::Password:
    case discovery::Login::None:
        break;
    }
    return ConnectionSettings::Login::Password;
}

} // namespace

forms::DefaultInstance<formSettings>& formSettings::instance()
{
    static forms::DefaultInstance<formSettings> theInstance;
    return theInstance;
}

formSettings::formSettings()
{
    WindowLook::dress(*this, QStringLiteral("Quillpost Settings"), kWindowWidth, 7320);
    prcBuildLayout();
    prcConnectHandlers();
}

// --- The layout -----------------------------------------------------------------------------------

void formSettings::prcBuildLayout()
{
    FormControl1 = WindowLook::newTitleBar(*this);

    WindowLook::newLabel(this, QStringLiteral("Security : "), kLabelLeft, 630, kLabelWidth, forms::Label::RightJustify);
    chcSecurity = new FlatChoice(this);
    chcSecurity->setObjectName(QStringLiteral("chcSecurity"));
    chcSecurity->setOptions(kSecurityOptions);
    chcSecurity->Move(kInputLeft, 600, kInputWidth, 330);
    // Its longest words ("None: no encryption: the login and the message travel in clear") need the
    // row's whole width; nothing else shares the row.
    lblAutomatic =
        WindowLook::newLabel(this, QString(), kInputLeft, 1020, kWideInputWidth, forms::Label::LeftJustify);
    lblAutomatic->setObjectName(QStringLiteral("lblAutomatic"));

    WindowLook::newLabel(this, QStringLiteral("User name : "), kLabelLeft, 1470, kLabelWidth, forms::Label::RightJustify);
    txtUser = WindowLook::newField(this, kInputLeft, 1440, 4080);
    txtUser->setObjectName(QStringLiteral("txtUser"));
    cmdUseSender = WindowLook::newButton(this, QStringLiteral("Sender"), 5700, 1440, 1020, 330);
    cmdUseSender->setObjectName(QStringLiteral("cmdUseSender"));
    cmdUseSender->setToolTipText(QStringLiteral("Use the sender's address as the user name"));
    // Beside Sender, as it too starts from the sender's address; how far it has got goes on the
    // line under it, where nothing else is.
    cmdFind = WindowLook::newButton(this, kFindCaption, 6840, 1440, 1620, 330);
    cmdFind->setObjectName(QStringLiteral("cmdFind"));
    cmdFind->setToolTipText(QStringLiteral("Find the server's settings from the sender's address (Alt+F)"));
    lblFind = WindowLook::newLabel(this, QString(), 6840, 1950, 5580, forms::Label::LeftJustify);
    lblFind->setObjectName(QStringLiteral("lblFind"));
    lblFind->setFont(WindowLook::kSmallFontName, WindowLook::kSmallFontSize);
    lblFind->setVisible(false);
    // Beside Find, as it too helps a person who does not know their server; its progress has a
    // line of its own under Find's, so a find and a check may run side by side.
    cmdCheck = WindowLook::newButton(this, kCheckCaption, 8580, 1440, 1620, 330);
    cmdCheck->setObjectName(QStringLiteral("cmdCheck"));
    cmdCheck->setToolTipText(
        QStringLiteral("Connect to the server without logging in and show what it offers"));
    lblCheck = WindowLook::newLabel(this, QString(), 6840, 2400, 5580, forms::Label::LeftJustify);
    lblCheck->setObjectName(QStringLiteral("lblCheck"));
    lblCheck->setFont(WindowLook::kSmallFontName, WindowLook::kSmallFontSize);
    lblCheck->setVisible(false);

    WindowLook::newLabel(this, QStringLiteral("Password : "), kLabelLeft, 1950, kLabelWidth, forms::Label::RightJustify);
    txtPassword = WindowLook::newField(this, kInputLeft, 1920, kInputWidth);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    // Dots on the screen, nothing for the clipboard to take, and no copy left behind unwiped.
    txtPassword->setSecret(true);
    Accessibility::keepSecret(txtPassword->innerBox()->editor());
    chkRemember = new FlatCheckBox(this);
    chkRemember->setObjectName(QStringLiteral("chkRemember"));
    chkRemember->setCaption(QStringLiteral("Remember the password"));
    chkRemember->Move(kInputLeft, 2400, kInputWidth, 285);
    lblKeyring = WindowLook::newLabel(this, SendWords::kNoKeyring, kLabelLeft, 2760, 6600, forms::Label::Center);
    lblKeyring->setObjectName(QStringLiteral("lblKeyring"));
    lblKeyring->setFont(WindowLook::kSmallFontName, WindowLook::kSmallFontSize);
    // Shown once the keyring is known to be missing.
    lblKeyring->setVisible(false);

    WindowLook::newLabel(this, QStringLiteral("CA file : "), kLabelLeft, 3210, kLabelWidth, forms::Label::RightJustify);
    txtCaFile = WindowLook::newField(this, kInputLeft, 3180, 4560);
    txtCaFile->setObjectName(QStringLiteral("txtCaFile"));
    txtCaFile->setToolTipText(QStringLiteral("A PEM file of certificates to trust for a server of your own"));
    // Read out by their labels.
    chcSecurity->setAccessibleName(QStringLiteral("Security"));
    Accessibility::nameField(txtUser->innerBox()->editor(), QStringLiteral("User name"), txtUser->ToolTipText());
    Accessibility::nameField(txtPassword->innerBox()->editor(), QStringLiteral("Password"));
    Accessibility::nameField(txtCaFile->innerBox()->editor(), QStringLiteral("CA file"), txtCaFile->ToolTipText());
    cmdBrowse = WindowLook::newButton(this, QStringLiteral("…"), 6180, 3180, 540, 330);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));

    WindowLook::newLabel(this, QStringLiteral("Log in with : "), kLabelLeft, 3690, kLabelWidth,
                         forms::Label::RightJustify);
    chcLogin = new FlatChoice(this);
    chcLogin->setObjectName(QStringLiteral("chcLogin"));
    chcLogin->setOptions(loginOptions());
    chcLogin->Move(kInputLeft, 3660, kWideInputWidth, 330);
    chcLogin->setAccessibleName(QStringLiteral("Log in with"));

    WindowLook::newLabel(this, QStringLiteral("Client ID : "), kLabelLeft, 4140, kLabelWidth, forms::Label::RightJustify);
    txtClientId = WindowLook::newField(this, kInputLeft, 4110, kInputWidth);
    txtClientId->setObjectName(QStringLiteral("txtClientId"));
    txtClientId->setToolTipText(QStringLiteral("The ID of the desktop application you registered with the provider"));
    WindowLook::newLabel(this, QStringLiteral("Client secret : "), 6780, 4140, kLabelWidth, forms::Label::RightJustify);
    txtClientSecret = WindowLook::newField(this, 8220, 4110, 4200);
    txtClientSecret->setObjectName(QStringLiteral("txtClientSecret"));
    txtClientSecret->setToolTipText(QStringLiteral("Only where the provider issued one; kept in the keyring"));
    // A secret like the password: dots, nothing for the clipboard or a screen reader to take.
    txtClientSecret->setSecret(true);
    Accessibility::keepSecret(txtClientSecret->innerBox()->editor());

    WindowLook::newLabel(this, QStringLiteral("Sign-in URL : "), kLabelLeft, 4620, kLabelWidth,
                         forms::Label::RightJustify);
    txtAuthorizationUrl = WindowLook::newField(this, kInputLeft, 4590, kWideInputWidth);
    txtAuthorizationUrl->setObjectName(QStringLiteral("txtAuthorizationUrl"));
    WindowLook::newLabel(this, QStringLiteral("Token URL : "), kLabelLeft, 5100, kLabelWidth,
                         forms::Label::RightJustify);
    txtTokenUrl = WindowLook::newField(this, kInputLeft, 5070, kWideInputWidth);
    txtTokenUrl->setObjectName(QStringLiteral("txtTokenUrl"));
    WindowLook::newLabel(this, QStringLiteral("Scope : "), kLabelLeft, 5580, kLabelWidth, forms::Label::RightJustify);
    txtScope = WindowLook::newField(this, kInputLeft, 5550, kWideInputWidth);
    txtScope->setObjectName(QStringLiteral("txtScope"));
    // Read out by their labels, as the rows above.
    Accessibility::nameField(txtClientId->innerBox()->editor(), QStringLiteral("Client ID"),
                             txtClientId->ToolTipText());
    Accessibility::nameField(txtClientSecret->innerBox()->editor(), QStringLiteral("Client secret"),
                             txtClientSecret->ToolTipText());
    Accessibility::nameField(txtAuthorizationUrl->innerBox()->editor(), QStringLiteral("Sign-in URL"));
    Accessibility::nameField(txtTokenUrl->innerBox()->editor(), QStringLiteral("Token URL"));
    Accessibility::nameField(txtScope->innerBox()->editor(), QStringLiteral("Scope"));

    lblSignedIn = WindowLook::newLabel(this, SendWords::kNotSignedIn, kInputLeft, 6060, 7200, forms::Label::LeftJustify);
    lblSignedIn->setObjectName(QStringLiteral("lblSignedIn"));
    cmdSignIn = WindowLook::newButton(this, SendWords::kSignIn, 8880, 6000, 1620);
    cmdSignIn->setObjectName(QStringLiteral("cmdSignIn"));
    cmdSignOut = WindowLook::newButton(this, SendWords::kSignOut, 10800, 6000, 1620);
    cmdSignOut->setObjectName(QStringLiteral("cmdSignOut"));

    cmdSave = WindowLook::newButton(this, QStringLiteral("Save"), 4800, 6660);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdCancel = WindowLook::newButton(this, QStringLiteral("Cancel"), 6420, 6660);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    shapeBorder = WindowLook::newFrame(this);
}

void formSettings::prcConnectHandlers()
{
    connect(FormControl1, &FormControl::FormClose, this, &formSettings::cmdCancel_Click);
    connect(chcSecurity, &FlatChoice::changed, this, &formSettings::chcSecurity_Changed);
    connect(txtUser, &TextBox::Change, this, &formSettings::txtUser_Change);
    connect(cmdUseSender, &CommandButton::Click, this, &formSettings::cmdUseSender_Click);
    connect(cmdFind, &CommandButton::Click, this, &formSettings::cmdFind_Click);
    // The Tab ring stays as it was; the keys reach Find through Alt+F.
    auto* find = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F), this);
    connect(find, &QShortcut::activated, cmdFind, &CommandButton::click);
    connect(&m_finder, &discovery::SettingsFinder::routeEnded, this, &formSettings::prcFindProgress);
    connect(&m_finder, &discovery::SettingsFinder::finished, this, &formSettings::prcFound);
    connect(cmdCheck, &CommandButton::Click, this, &formSettings::cmdCheck_Click);
    connect(&m_check, &ServerCheck::portChecked, this, &formSettings::prcCheckProgress);
    connect(&m_check, &ServerCheck::finished, this, &formSettings::prcChecked);
    connect(cmdBrowse, &CommandButton::Click, this, &formSettings::cmdBrowse_Click);
    connect(chcLogin, &FlatChoice::changed, this, &formSettings::chcLogin_Changed);
    connect(cmdSignIn, &CommandButton::Click, this, &formSettings::cmdSignIn_Click);
    connect(cmdSignOut, &CommandButton::Click, this, &formSettings::cmdSignOut_Click);
    connect(&m_editor, &SignInEditor::lineChanged, this, &formSettings::prcShowSignedIn);
    connect(&m_editor, &SignInEditor::signInFailed, this, [this](const QString& words) {
        QMessageBox box(QMessageBox::Information, SendWords::kTitle, words, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    // However the window goes (at the program's end too), an answer on its way finds it closed.
    connect(this, &forms::Form::Unloaded, &m_editor, &SignInEditor::close);
    connect(this, &forms::Form::Unloaded, &m_finder, &discovery::SettingsFinder::stop);
    connect(this, &forms::Form::Unloaded, &m_check, &ServerCheck::stop);
    connect(cmdSave, &CommandButton::Click, this, &formSettings::cmdSave_Click);
    connect(cmdCancel, &CommandButton::Click, this, &formSettings::cmdCancel_Click);
    watchDialogKeys();
}

QList<QWidget*> formSettings::tabRing() const
{
    return {chcSecurity,
            txtUser->innerBox()->editor(),
            txtPassword->innerBox()->editor(),
            chkRemember,
            txtCaFile->innerBox()->editor(),
            chcLogin,
            txtClientId->innerBox()->editor(),
            txtClientSecret->innerBox()->editor(),
            txtAuthorizationUrl->innerBox()->editor(),
            txtTokenUrl->innerBox()->editor(),
            txtScope->innerBox()->editor(),
            // Then the buttons from the top of the window down, as in the compose window: Sign out
            // is reached by keys too, and Save and Cancel as well as Enter and Escape.
            cmdUseSender,
            cmdFind,
            cmdCheck,
            cmdBrowse,
            cmdSignIn,
            cmdSignOut,
            cmdSave,
            cmdCancel};
}

// --- Opening --------------------------------------------------------------------------------------

void formSettings::Form_Load()
{
    WindowLook::fitChrome(*this, FormControl1, shapeBorder);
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
    m_serverBefore.reset();
    m_editor.open(credentials, serverText, [this] { return prcSettingsShown(); });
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
    chcLogin->setCurrent(int(settings.login));
    txtClientId->setText(settings.clientId);
    // Like the password, a secret kept is never shown again: empty keeps it.
    txtClientSecret->setText(QString());
    m_otherAuthorization = settings.authorizationUrl;
    m_otherToken = settings.tokenUrl;
    m_otherScope = settings.scope;
    prcShowLoginWay();
    prcUpdateAutomaticLine();
}

ConnectionSettings formSettings::prcSettingsShown() const
{
    ConnectionSettings settings;
    settings.security = securityAt(chcSecurity->current());
    settings.user = TextRules::trimmed(txtUser->Text());
    settings.caFile = TextRules::trimmed(txtCaFile->Text());
    settings.rememberPassword = chkRemember->isChecked();
    settings.login = ConnectionSettings::Login(std::max(0, chcLogin->current()));
    if (settings.usesOAuth2()) {
        settings.clientId = TextRules::trimmed(txtClientId->Text());
        // A password login has no use for them, and a known provider's come from its row.
        settings.rememberPassword = false;
    }
    if (settings.login == ConnectionSettings::Login::OtherOAuth2) {
        settings.authorizationUrl = TextRules::trimmed(txtAuthorizationUrl->Text());
        settings.tokenUrl = TextRules::trimmed(txtTokenUrl->Text());
        settings.scope = TextRules::trimmed(txtScope->Text());
    }
    return settings;
}

void formSettings::prcShowLoginWay()
{
    const auto login = ConnectionSettings::Login(std::max(0, chcLogin->current()));
    const bool bolOAuth2 = login != ConnectionSettings::Login::Password;
    const bool bolOther = login == ConnectionSettings::Login::OtherOAuth2;
    if (bolOther || !bolOAuth2) {
        txtAuthorizationUrl->setText(m_otherAuthorization);
        txtTokenUrl->setText(m_otherToken);
        txtScope->setText(m_otherScope);
    } else {
        const OAuth2Provider& provider = OAuth2Providers::of(providerOf(login));
        txtAuthorizationUrl->setText(provider.authorizationUrl.toString());
        txtTokenUrl->setText(provider.tokenUrl.toString());
        txtScope->setText(provider.scope);
    }
    txtPassword->setEnabled(!bolOAuth2);
    chkRemember->setEnabled(!bolOAuth2);
    txtClientId->setEnabled(bolOAuth2);
    txtClientSecret->setEnabled(bolOAuth2);
    txtAuthorizationUrl->setEnabled(bolOther);
    txtTokenUrl->setEnabled(bolOther);
    txtScope->setEnabled(bolOther);
    cmdSignIn->setEnabled(bolOAuth2);
    cmdSignOut->setEnabled(bolOAuth2);
    m_editor.showLine();
}

void formSettings::txtUser_Change()
{
    prcUpdateAutomaticLine();
    m_editor.showLine(SignInEditor::Lookup::WhenSettled);
}

void formSettings::prcShowSignedIn(const SignInLine& line)
{
    switch (line.kind) {
    case SignInLine::Kind::Blank:
        lblSignedIn->setCaption(QString());
        return;
    case SignInLine::Kind::Waiting:
        lblSignedIn->setCaption(SendWords::signInWaiting(line.name));
        return;
    case SignInLine::Kind::SignedIn:
        lblSignedIn->setCaption(SendWords::signedInAs(line.name));
        return;
    case SignInLine::Kind::NotSignedIn:
        lblSignedIn->setCaption(SendWords::kNotSignedIn);
        return;
    }
}

QString formSettings::prcProblemWords(SignInEditor::Problem problem)
{
    switch (problem) {
    case SignInEditor::Problem::None:
        break;
    case SignInEditor::Problem::NeedsEncryption:
        return SendWords::kOAuth2NeedsEncryption;
    case SignInEditor::Problem::NeedsUser:
        return QStringLiteral("A sign-in with OAuth2 needs the user name: the mailbox's address.");
    case SignInEditor::Problem::NeedsClientId:
        return QStringLiteral("A sign-in with OAuth2 needs the client ID of the application you registered "
                              "with the provider.");
    case SignInEditor::Problem::NeedsAddresses:
        return QStringLiteral("Another OAuth2 provider needs its sign-in and token addresses (beginning with "
                              "https://) and the scope that lets a token send mail.");
    case SignInEditor::Problem::NeedsServer:
        return QStringLiteral(
            "Enter the SMTP server in the compose window first: a sign-in belongs to a user "
            "on a server.");
    }
    return QString();
}

bool formSettings::prcRefuse(SignInEditor::Problem problem)
{
    if (problem == SignInEditor::Problem::None) {
        return false;
    }
    QMessageBox box(QMessageBox::Warning, SendWords::kTitle, prcProblemWords(problem), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return true;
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
    // A token is never agreed to go in clear: Save refuses None with OAuth2 instead.
    if (TextRules::trimmed(txtUser->Text()).isEmpty() || chcLogin->current() > 0) {
        return true;
    }
    const QString key = prcLoginKey();
    if ((m_agreedHere && *m_agreedHere == key) || (m_credentials && m_credentials->clearLoginAgreed(key))) {
        return true;
    }
    if (!QuestionBox::warningYesNo(this, SendWords::kClearLoginWarning)) {
        return false;
    }
    m_agreedHere = key;
    return true;
}

void formSettings::cmdUseSender_Click()
{
    txtUser->setText(TextRules::trimmed(m_senderText));
}

// --- Finding the settings ------------------------------------------------------------------------

void formSettings::cmdFind_Click()
{
    if (m_finder.isRunning()) {
        prcStopFinding();
        lblFind->setCaption(QStringLiteral("Stopped: nothing was changed"));
        return;
    }
    const QString address = TextRules::envelopeAddress(TextRules::trimmed(m_senderText));
    const QString domain = discovery::usableHostName(TextRules::domainOf(address));
    lblFind->setVisible(true);
    if (address.isEmpty()) {
        lblFind->setCaption(QStringLiteral("Type the sender's address in the compose window first"));
        return;
    }
    if (address.indexOf(u'@') <= 0 || domain.isEmpty()) {
        lblFind->setCaption(QStringLiteral("The sender's address has no domain to look up"));
        return;
    }
    m_findDomain = domain;
    m_routesEnded = 0;
    cmdFind->setCaption(kStopCaption);
    lblFind->setCaption(u"Looking up %1\u2026"_qs.arg(domain));
    m_finder.find(address);
}

void formSettings::startFind()
{
    if (!m_finder.isRunning()) {
        cmdFind_Click();
    }
}

void formSettings::prcFindProgress()
{
    ++m_routesEnded;
    const int routes = QMetaEnum::fromType<discovery::SettingsFinder::Route>().keyCount();
    lblFind->setCaption(
        u"Looking up %1\u2026 %2 of %3 done"_qs.arg(m_findDomain).arg(m_routesEnded).arg(routes));
}

void formSettings::prcStopFinding()
{
    m_finder.stop();
    cmdFind->setCaption(kFindCaption);
}

void formSettings::prcFound(const QList<discovery::Candidate>& candidates)
{
    cmdFind->setCaption(kFindCaption);
    if (isUnloaded() || m_closing) {
        return;
    }
    if (candidates.isEmpty()) {
        lblFind->setCaption(u"Nothing found for %1: nothing was changed"_qs.arg(m_findDomain));
        return;
    }
    lblFind->setCaption(candidates.size() == 1
                            ? u"1 found for %1"_qs.arg(m_findDomain)
                            : u"%1 found for %2"_qs.arg(candidates.size()).arg(m_findDomain));
    QPointer<formSettings> self(this);
    formFoundSettings::instance()->ask(this, m_findDomain, candidates,
                                       [self](const discovery::Candidate& chosen) {
                                           if (!self.isNull()) {
                                               self->prcUseFound(chosen);
                                           }
                                       });
}

void formSettings::prcUseFound(const discovery::Candidate& candidate)
{
    if (isUnloaded() || m_closing) {
        return;
    }
    // The server first: the login's key and the question before a login in clear are for it.
    prcSetServer(candidate.host + u':' + QString::number(candidate.port));
    txtUser->setText(candidate.login == discovery::Login::None ? QString() : candidate.userName);
    const ConnectionSettings::Login login = loginOf(candidate.login);
    if (chcLogin->current() != int(login)) {
        chcLogin->setCurrent(int(login));
        chcLogin_Changed(int(login));
    }
    const SendRequest::Security security = securityOf(candidate.protection);
    if (security != securityAt(chcSecurity->current())) {
        chcSecurity->setCurrent(indexOf(security));
        chcSecurity_Changed(indexOf(security));
    }
    lblFind->setCaption(
        QStringLiteral("%1:%2 filled in: Save keeps it").arg(candidate.host).arg(candidate.port));
    m_editor.showLine();
}

// --- Checking the server ------------------------------------------------------------------------

void formSettings::cmdCheck_Click()
{
    if (m_check.running()) {
        m_check.stop();
        cmdCheck->setCaption(kCheckCaption);
        lblCheck->setCaption(QStringLiteral("Check stopped"));
        return;
    }
    lblCheck->setVisible(true);
    const QString text = TextRules::trimmed(m_serverText);
    if (text.isEmpty()) {
        lblCheck->setCaption(QStringLiteral("Type the SMTP server in the compose window first"));
        return;
    }
    ServerAddress::Problem problem = ServerAddress::Problem::None;
    const std::optional<ServerAddress> address = ServerAddress::parse(text, &problem);
    if (!address) {
        lblCheck->setCaption(problem == ServerAddress::Problem::BadPort
                                 ? QStringLiteral("The server's port is not a number from 1 to 65535")
                                 : QStringLiteral("The server field names no server to check"));
        return;
    }
    const QList<quint16> ports =
        ServerAddress::hasPort(text) ? QList<quint16>{address->port} : ServerCheck::kDefaultPorts;
    m_checkHost = address->host;
    m_portsToCheck = int(ports.size());
    m_portsChecked = 0;
    // The CA file as shown: the person may be checking the one just typed before saving it.
    m_check.setCaFile(TextRules::trimmed(txtCaFile->Text()));
    cmdCheck->setCaption(kStopCaption);
    lblCheck->setCaption(u"Checking %1 on port%2 %3\u2026"_qs.arg(
        m_checkHost, ports.size() == 1 ? QString() : u"s"_qs, portList(ports)));
    m_check.start(address->host, ports);
}

void formSettings::prcCheckProgress()
{
    ++m_portsChecked;
    lblCheck->setCaption(u"Checking %1\u2026 %2 of %3 ports done"_qs.arg(
        m_checkHost, QString::number(m_portsChecked), QString::number(m_portsToCheck)));
}

void formSettings::prcChecked()
{
    cmdCheck->setCaption(kCheckCaption);
    if (isUnloaded() || m_closing) {
        return;
    }
    const ServerReport& report = m_check.report();
    lblCheck->setCaption(report.sendCouldWork()
                             ? u"Checked %1: a send could work"_qs.arg(m_checkHost)
                             : u"Checked %1: see the report for what is in the way"_qs.arg(m_checkHost));
    formServerReport::instance()->showReport(report);
}

void formSettings::prcSetServer(const QString& strServer)
{
    if (!m_serverBefore) {
        m_serverBefore = m_serverText;
    }
    m_serverText = strServer;
    emit serverTextChosen(strServer);
    // The login's key is the user on the server now shown.
    if (!m_credentials.isNull()) {
        m_editor.open(*m_credentials, m_serverText, [this] { return prcSettingsShown(); });
    }
    prcUpdateAutomaticLine();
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
    const ConnectionSettings settings = prcSettingsShown();
    if (prcRefuse(SignInEditor::problem(settings))) {
        return;
    }
    // What the send would refuse is refused now, in its words, while the person is here to mend it.
    const QString strCaProblem = settings.caFile.isEmpty() ? QString() : CaFile::problem(settings.caFile);
    if (!strCaProblem.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, SendWords::kTitle, SendWords::unusableCaFile(settings.caFile, strCaProblem),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    const SendRequest::Security security = settings.security;
    if (security == SendRequest::Security::None && !prcConfirmNoEncryption()) {
        return;
    }
    m_editor.save(settings, SecretBytes::fromText(txtPassword->Text()),
                  SecretBytes::fromText(txtClientSecret->Text()));
    txtPassword->setText(QString());
    txtClientSecret->setText(QString());
    m_editor.close();
    m_closing = true;
    Unload();
}

void formSettings::cmdCancel_Click()
{
    if (m_closing) {
        return;
    }
    // A server taken from what was found was only shown, like every other field here.
    if (m_serverBefore) {
        emit serverTextChosen(*m_serverBefore);
    }
    txtPassword->setText(QString());
    txtClientSecret->setText(QString());
    m_editor.close();
    m_closing = true;
    Unload();
}

void formSettings::chcLogin_Changed(int intIndex)
{
    Q_UNUSED(intIndex);
    // Other's addresses as typed survive a look at a known provider's.
    if (txtAuthorizationUrl->Text() != OAuth2Providers::of(OAuth2Provider::Kind::Microsoft).authorizationUrl.toString()
        && txtAuthorizationUrl->Text() != OAuth2Providers::of(OAuth2Provider::Kind::Google).authorizationUrl.toString()) {
        m_otherAuthorization = txtAuthorizationUrl->Text();
        m_otherToken = txtTokenUrl->Text();
        m_otherScope = txtScope->Text();
    }
    m_editor.loginWayChanged();
    prcShowLoginWay();
}

void formSettings::cmdSignIn_Click()
{
    prcRefuse(m_editor.startSignIn(SecretBytes::fromText(txtClientSecret->Text())));
}

void formSettings::cmdSignOut_Click()
{
    m_editor.signOut();
}
