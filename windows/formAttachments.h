// The small window of the files to attach: a list with each file's name and size, the total under
// it, "Add…" (a file chooser that takes several at once), "Remove" and "Close". Delete removes the
// chosen files, Enter and Escape close. Every change is handed back at once; there is nothing to
// confirm. In the program's look, modal to the compose window and centred on it, one at a time.
#pragma once

#include "platform/forms/default_instance.h"
#include "windows/DialogForm.h"

#include <QStringList>

#include <functional>

namespace forms {
class Label;
class Shape;
} // namespace forms

class CommandButton;
class FormControl;
class QListWidget;

class formAttachments : public DialogForm
{
    Q_OBJECT

public:
    // The list after every change.
    using Changed = std::function<void(const QStringList& paths)>;
    // What the person chose in the file chooser; empty for none.
    using Chooser = std::function<QStringList(QWidget* parent)>;

    static forms::DefaultInstance<formAttachments>& instance();

    formAttachments();

    // Shows the window over `owner` with the files as they stand. A window already open is brought
    // forward.
    void ask(forms::Form* owner, const QStringList& paths, Changed changed);
    // The files as the window lists them.
    const QStringList& paths() const { return m_paths; }
    // Adds files as "Add…" does once they are chosen.
    void addFiles(const QStringList& paths);
    // Replaces the file chooser (the tests choose without a dialog).
    void setChooser(Chooser chooser) { m_chooser = std::move(chooser); }

    // The compose window's button: "Attach", with the number of files once there are any; its tool
    // tip names them.
    static QString buttonCaption(const QStringList& paths);
    static QString buttonToolTip(const QStringList& paths);
    // "3 files, 12.4 MB" for what the list holds now.
    static QString totalCaption(const QStringList& paths);

    FormControl* FormControl1 = nullptr;
    QListWidget* lstFiles = nullptr;
    forms::Label* lblTotal = nullptr;
    CommandButton* cmdAdd = nullptr;
    CommandButton* cmdRemove = nullptr;
    CommandButton* cmdClose = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    void Form_Unload(std::int16_t& Cancel) override;
    QList<QWidget*> tabRing() const override;
    void dialogAccept() override;
    void dialogCancel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prcBuildLayout();
    void prcShowList();
    void prcChanged();
    void cmdAdd_Click();
    void cmdRemove_Click();
    void cmdClose_Click();

    QStringList m_paths;
    Changed m_changed;
    Chooser m_chooser;
};
