// The Log window: this run's last sends word for word, newest first, each a branch to open; each
// line in a monospaced font and coloured by who said it. It follows a send while it runs. Copy puts
// the chosen send (the newest when none is chosen) on the clipboard; "Save…" writes it to a text
// file the person names. Secrets were hidden before the lines reached it. It never blocks the
// compose window; there is one instance, made afresh after each close.
#pragma once

#include "platform/forms/default_instance.h"
#include "platform/forms/form.h"

#include <QPointer>

#include <functional>

namespace forms {
class Shape;
} // namespace forms

class CommandButton;
class FormControl;
class QTreeWidget;
class QTreeWidgetItem;
class Transcript;
class TranscriptLog;

class formLog : public forms::Form
{
    Q_OBJECT

public:
    static forms::DefaultInstance<formLog>& instance();

    // Where "Save…" writes: the person's choice, or empty for none. Tests replace the file dialog;
    // an empty chooser brings it back.
    using SavePathChooser = std::function<QString(QWidget* parent)>;
    static void setSavePathChooser(SavePathChooser chooser);

    formLog();

    // Shows the window over the log's sends and follows them from now on.
    void showLog(TranscriptLog& log);

    // The text Copy and Save take.
    QString chosenText() const;

    FormControl* FormControl1 = nullptr;
    QTreeWidget* treeSends = nullptr;
    CommandButton* cmdCopy = nullptr;
    CommandButton* cmdSave = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    // Escape closes the window, as it closes About: the log has nothing to confirm.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void prcBuildLayout();
    void prcRebuild();
    void prcSendBegun();
    void prcNewestChanged();
    // Brings an item's lines up to its send: new lines added, the "more" line and the ending redone.
    static void prcSync(QTreeWidgetItem* item, const Transcript& send);
    // The send of the chosen line or branch; -1 for none.
    qsizetype prcChosenSend() const;

    void cmdCopy_Click();
    void cmdSave_Click();
    void FormControl1_FormClose();

    QPointer<TranscriptLog> m_log;
};
