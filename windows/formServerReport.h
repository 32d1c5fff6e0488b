// The report of a server check, in a window of the Log window's kind: the program's look, the
// report's text read-only in a monospaced font, Copy to put all of it on the clipboard and "Save…"
// to write it to a text file the person names. The check never logs in, so nothing in it is secret;
// nothing is kept. It never blocks another window; there is one instance, made afresh after each
// close, and a later report replaces the one shown.
#pragma once

#include "platform/forms/default_instance.h"
#include "platform/forms/form.h"

#include <functional>

namespace forms {
class Shape;
} // namespace forms

class CommandButton;
class FormControl;
class QPlainTextEdit;
struct ServerReport;

class formServerReport : public forms::Form
{
    Q_OBJECT

public:
    static forms::DefaultInstance<formServerReport>& instance();

    // Where "Save…" writes: the person's choice, or empty for none. Tests replace the file dialog;
    // an empty chooser brings it back.
    using SavePathChooser = std::function<QString(QWidget* parent)>;
    static void setSavePathChooser(SavePathChooser chooser);

    formServerReport();

    // Shows the report (in place of one shown before) and brings the window forward.
    void showReport(const ServerReport& report);

    // The text Copy and Save take: the whole report.
    QString reportText() const;

    FormControl* FormControl1 = nullptr;
    QPlainTextEdit* txtReport = nullptr;
    CommandButton* cmdCopy = nullptr;
    CommandButton* cmdSave = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    // Escape closes the window, as it closes the Log: a report has nothing to confirm.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void prcBuildLayout();
    void cmdCopy_Click();
    void cmdSave_Click();
    void FormControl1_FormClose();
};
