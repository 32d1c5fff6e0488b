// The small window of the submission settings found for the sender's address: a list with the most
// likely first, each row saying the server and port, the protection, how one logs in and where it
// was found; "Use" and "Cancel". The arrows move in the list, Enter (or a double click) takes the
// row, Escape and the close image take nothing. In the program's look, modal to the settings window
// and centred on it, one at a time. It hands the row back and changes nothing itself.
#pragma once

#include "discovery/Candidate.h"
#include "platform/forms/default_instance.h"
#include "windows/DialogForm.h"

#include <QList>

#include <functional>

namespace forms {
class Label;
class Shape;
} // namespace forms

class CommandButton;
class FormControl;
class QListWidget;

class formFoundSettings : public DialogForm
{
    Q_OBJECT

public:
    // The row taken; called once the window has closed, never on Cancel.
    using Chosen = std::function<void(const discovery::Candidate& candidate)>;

    static forms::DefaultInstance<formFoundSettings>& instance();

    formFoundSettings();

    // Shows the window over `owner` with the candidates in the order given, the first one marked.
    // A window already open is brought forward and keeps its first question.
    void ask(forms::Form* owner, const QString& domain, const QList<discovery::Candidate>& candidates,
             Chosen chosen);

    // What a row says: "smtp.example.org:465 – SSL/TLS – password – SRV record".
    static QString rowText(const discovery::Candidate& candidate);
    // The same for a screen reader, in a sentence.
    static QString rowSpoken(const discovery::Candidate& candidate);

    FormControl* FormControl1 = nullptr;
    forms::Label* lblFound = nullptr;
    QListWidget* lstFound = nullptr;
    CommandButton* cmdUse = nullptr;
    CommandButton* cmdCancel = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    void Form_Unload(std::int16_t& Cancel) override;
    QList<QWidget*> tabRing() const override;
    void dialogAccept() override { cmdUse_Click(); }
    void dialogCancel() override { cmdCancel_Click(); }

private:
    void prcBuildLayout();
    void cmdUse_Click();
    void cmdCancel_Click();

    QList<discovery::Candidate> m_candidates;
    Chosen m_chosen;
};
