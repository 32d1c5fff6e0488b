// The settings window: how the compose window reaches its server beyond the server field (the
// protection, the login, a CA file of one's own). Borderless in the program's look, modal to the
// compose window and centred on it, one instance at a time. Save hands the settings and a password
// typed here to the compose window and remembers the settings (never the password in the file);
// with Remember ticked the password goes to the keyring, and unticked its entry goes. Cancel, the
// close image and Escape change nothing.
#pragma once

#include "platform/forms/default_instance.h"
#include "platform/forms/form.h"
#include "settings/ConnectionSettings.h"
#include "smtp/SecretBytes.h"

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
class formMain;

class formSettings : public forms::Form
{
    Q_OBJECT

public:
    static forms::DefaultInstance<formSettings>& instance();

    formSettings();

    // Shows the window over `owner` with the owner's settings, or brings an open one forward.
    void openFor(formMain* owner);

    // What the protection chosen does with the server as typed in the compose window and a login or
    // none (for Automatic: which protection the port gives): the line under the mode chooser.
    static QString automaticLine(const QString& strServer, bool bolLogin,
                                 SendRequest::Security security = SendRequest::Security::Automatic);
    // The line shown where no keyring answers: where a password lives then.
    static const QString kNoKeyring;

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
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prcBuildLayout();
    TextBox* prcNewTextBox(float sngLeft, float sngTop, float sngWidth);
    CommandButton* prcNewButton(const QString& strCaption, float sngLeft, float sngTop, float sngWidth,
                                float sngHeight);
    void prcConnectHandlers();
    QList<QWidget*> prcTabRing() const;

    void prcShowSettings(const ConnectionSettings& settings);
    // Asks whether a keyring is there, and shows the no-keyring line when none is.
    void prcProbeKeyring();
    // Stores the password typed, or removes the entry that Remember no longer wants.
    void prcUpdateKeyring(const ConnectionSettings& before, const ConnectionSettings& after,
                          const SecretBytes& typed);
    void prcUpdateAutomaticLine();
    // Asks before a login goes out unencrypted (RFC 8314 5.2); true when the person agrees.
    bool prcConfirmNoEncryption();

    void chcSecurity_Changed(int intIndex);
    void cmdUseSender_Click();
    void cmdBrowse_Click();
    void cmdSave_Click();
    void cmdCancel_Click();

    QPointer<formMain> m_owner;
    int m_lastSecurity = 0;
    bool m_noneConfirmed = false;
    bool m_closing = false;
};
