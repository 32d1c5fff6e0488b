// The settings window: how the compose window reaches its server beyond the server field (the
// protection, the login, a CA file of one's own). Borderless in the program's look, modal to the
// compose window and centred on it, one instance at a time. Save hands the settings and a password
// typed here to the credentials, which remember the settings (never the password in the file); with
// Remember ticked the password goes to the keyring, and unticked its entry goes. Cancel, the close
// image and Escape change nothing. It includes no other window: it knows the compose window only as
// its owner and the two fields it was opened with.
#pragma once

#include "platform/forms/default_instance.h"
#include "windows/DialogForm.h"
#include "settings/ConnectionSettings.h"
#include "smtp/SecretBytes.h"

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

    FormControl* FormControl1 = nullptr;
    FlatChoice* chcSecurity = nullptr;
    forms::Label* lblAutomatic = nullptr;
    TextBox* txtUser = nullptr;
    CommandButton* cmdUseSender = nullptr;
    TextBox* txtPassword = nullptr;
    FlatCheckBox* chkRemember = nullptr;
    forms::Label* lblKeyring = nullptr;
    TextBox* txtCaFile = nullptr;
    CommandButton* cmdBrowse = nullptr;
    CommandButton* cmdSave = nullptr;
    CommandButton* cmdCancel = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    QList<QWidget*> tabRing() const override;
    void dialogAccept() override { cmdSave_Click(); }
    void dialogCancel() override { cmdCancel_Click(); }

private:
    void prcBuildLayout();
    TextBox* prcNewTextBox(float sngLeft, float sngTop, float sngWidth);
    CommandButton* prcNewButton(const QString& strCaption, float sngLeft, float sngTop, float sngWidth,
                                float sngHeight);
    void prcConnectHandlers();

    void prcShowSettings(const ConnectionSettings& settings);
    // Asks whether a keyring is there, and shows the no-keyring line when none is.
    void prcProbeKeyring();
    void prcUpdateAutomaticLine();
    // Asks before a login goes out unencrypted (RFC 8314 5.2); true when the person agrees. The
    // answer is for this user on this server: another pair is asked about again.
    bool prcConfirmNoEncryption();
    QString prcLoginKey() const;

    void chcSecurity_Changed(int intIndex);
    void cmdUseSender_Click();
    void cmdBrowse_Click();
    void cmdSave_Click();
    void cmdCancel_Click();

    QPointer<Credentials> m_credentials;
    QString m_serverText;
    QString m_senderText;
    int m_lastSecurity = 0;
    // The login agreed to in this opening of the window, where one was.
    std::optional<QString> m_agreedHere;
    bool m_closing = false;
};
