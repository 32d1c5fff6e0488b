// The settings window: how the compose window reaches its server beyond the server field (the
// protection, the login, a CA file of one's own). Borderless in the program's look, modal to the
// compose window and centred on it, one instance at a time. Save hands the settings and a password
// typed here to the credentials, which remember the settings (never the password in the file); with
// Remember ticked the password goes to the keyring, and unticked its entry goes. Cancel, the close
// image and Escape change nothing. It includes no other window: it knows the compose window only as
// its owner and the two fields it was opened with.
//
// The way of logging in: a password, or a sign-in with an OAuth2 provider (Microsoft, Google, or
// another whose addresses the person types). For OAuth2 it takes the client ID and a client secret
// (the secret goes to the keyring, never the file), signs in now with "Sign in" and shows whether a
// sign-in is kept for the user on the server; "Sign out" deletes it. OAuth2 with the protection None
// is refused on Save: a token never travels in clear. What a sign-in, a sign-out or another provider
// does with the tokens held and kept is its SignInEditor's: the window reads its fields into it and
// shows the line and the failures it reports.
//
// "Find settings" looks the sender's address up (see discovery::SettingsFinder), says how far it
// has got on the line under it and turns to Stop while it runs; the row chosen from what it found
// fills the protection, the user name and the way of logging in here and the compose window's
// server field, and nothing more: no password, no sign-in, nothing saved. Save keeps it; Cancel
// puts the compose window's server back as it was.
//
// "Check server" checks the compose window's server as typed (its port where one is typed, else
// 465, 587 and 25 at once; see ServerCheck) without logging in or sending, with the CA file shown
// here. It says how far it has got on a line of its own and turns to Stop while it runs; the report
// opens in a window of its own (formServerReport). No secret goes with it and nothing is saved.
#pragma once

#include "discovery/SettingsFinder.h"
#include "platform/forms/default_instance.h"
#include "servercheck/ServerCheck.h"
#include "settings/ConnectionSettings.h"
#include "settings/SignInEditor.h"
#include "windows/DialogForm.h"

#include <optional>

#include <QPointer>

namespace forms {
class Label;
class Shape;
} // namespace forms

class CommandButton;
class FlatCheckBox;
class FlatChoice;
class FormControl;
class TextBox;
class Credentials;

class formSettings : public DialogForm
{
    Q_OBJECT

public:
    static forms::DefaultInstance<formSettings>& instance();

    formSettings();

    // Shows the window over `owner` with the credentials' settings, or brings an open one forward.
    // `serverText` and `senderText` are the compose window's server and sender as typed: the
    // login's key, the Automatic line and the Sender button use them.
    void openFor(forms::Form* owner, Credentials& credentials, const QString& serverText, const QString& senderText);

    // What the protection chosen does with the server as typed in the compose window and a login or
    // none (for Automatic: which protection the port gives): the line under the mode chooser.
    static QString automaticLine(const QString& strServer, bool bolLogin,
                                 SendRequest::Security security = SendRequest::Security::Automatic);

    // The sign-in that "Sign in" runs (tests set its browser).
    OAuth2SignIn& signIn() { return m_editor.signIn(); }
    // The finder that "Find settings" runs (tests set its waits and the authorities it trusts).
    discovery::SettingsFinder& finder() { return m_finder; }
    // The check that "Check server" runs (tests set its waits).
    ServerCheck& serverCheck() { return m_check; }
    // Starts "Find settings" as its button does, unless a find is under way: the compose window's
    // first-start button opens the window and runs the same find.
    void startFind();

    FormControl* FormControl1 = nullptr;
    FlatChoice* chcSecurity = nullptr;
    forms::Label* lblAutomatic = nullptr;
    TextBox* txtUser = nullptr;
    CommandButton* cmdUseSender = nullptr;
    CommandButton* cmdFind = nullptr;
    forms::Label* lblFind = nullptr;
    CommandButton* cmdCheck = nullptr;
    forms::Label* lblCheck = nullptr;
    TextBox* txtPassword = nullptr;
    FlatCheckBox* chkRemember = nullptr;
    forms::Label* lblKeyring = nullptr;
    TextBox* txtCaFile = nullptr;
    CommandButton* cmdBrowse = nullptr;
    FlatChoice* chcLogin = nullptr;
    TextBox* txtClientId = nullptr;
    TextBox* txtClientSecret = nullptr;
    TextBox* txtAuthorizationUrl = nullptr;
    TextBox* txtTokenUrl = nullptr;
    TextBox* txtScope = nullptr;
    forms::Label* lblSignedIn = nullptr;
    CommandButton* cmdSignIn = nullptr;
    CommandButton* cmdSignOut = nullptr;
    CommandButton* cmdSave = nullptr;
    CommandButton* cmdCancel = nullptr;
    forms::Shape* shapeBorder = nullptr;

signals:
    // Settings found for the sender name their server: the compose window's server field shows it
    // (and shows the text before again where the window is cancelled).
    void serverTextChosen(const QString& text);

protected:
    void Form_Load() override;
    QList<QWidget*> tabRing() const override;
    void dialogAccept() override { cmdSave_Click(); }
    void dialogCancel() override { cmdCancel_Click(); }

private:
    void prcBuildLayout();
    void prcConnectHandlers();

    void prcShowSettings(const ConnectionSettings& settings);
    // Asks whether a keyring is there, and shows the no-keyring line when none is.
    void prcProbeKeyring();
    void prcUpdateAutomaticLine();
    // Asks before a login goes out unencrypted (RFC 8314 5.2); true when the person agrees. The
    // answer is for this user on this server: another pair is asked about again.
    bool prcConfirmNoEncryption();
    QString prcLoginKey() const;

    // The settings as the window shows them now (without any secret).
    ConnectionSettings prcSettingsShown() const;
    // The OAuth2 rows follow the way of logging in: a known provider's addresses filled in and
    // locked, Other's typed; the password rows locked for OAuth2.
    void prcShowLoginWay();
    // The line under the OAuth2 rows, as the sign-ins say it.
    void prcShowSignedIn(const SignInLine& line);
    void txtUser_Change();
    // Why the settings cannot be saved or signed in with, in words.
    static QString prcProblemWords(SignInEditor::Problem problem);
    // Shows why, in a warning box; false where nothing is in the way.
    bool prcRefuse(SignInEditor::Problem problem);

    void chcSecurity_Changed(int intIndex);
    void chcLogin_Changed(int intIndex);
    void cmdSignIn_Click();
    void cmdSignOut_Click();
    void cmdUseSender_Click();
    // Find settings, or Stop while a find runs.
    void cmdFind_Click();
    // One more route has ended, whatever it found: the line counts them.
    void prcFindProgress();
    void prcFound(const QList<discovery::Candidate>& candidates);
    // The row the person took: into the fields here and the compose window's server field.
    void prcUseFound(const discovery::Candidate& candidate);
    void prcStopFinding();
    // Check server, or Stop while a check runs.
    void cmdCheck_Click();
    // One more port's check has ended: the line counts them.
    void prcCheckProgress();
    void prcChecked();
    // The compose window's server as typed, here and in its field.
    void prcSetServer(const QString& strServer);
    void cmdBrowse_Click();
    void cmdSave_Click();
    void cmdCancel_Click();

    QPointer<Credentials> m_credentials;
    QString m_serverText;
    QString m_senderText;
    int m_lastSecurity = 0;
    // The sign-ins: the one "Sign in" runs, one held for Save, and what the line may say.
    SignInEditor m_editor;
    // Other's addresses as typed, kept while a known provider's are shown.
    QString m_otherAuthorization;
    QString m_otherToken;
    QString m_otherScope;
    // The login agreed to in this opening of the window, where one was.
    std::optional<QString> m_agreedHere;
    bool m_closing = false;

    discovery::SettingsFinder m_finder;
    QString m_findDomain;
    int m_routesEnded = 0;
    // The compose window's server field, and its text before a row found here was taken: Cancel
    // puts it back.
    std::optional<QString> m_serverBefore;

    ServerCheck m_check;
    QString m_checkHost;
    int m_portsToCheck = 0;
    int m_portsChecked = 0;
};
