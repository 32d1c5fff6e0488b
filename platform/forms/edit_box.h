// An edit box: one line (on QLineEdit) or several (on QPlainTextEdit, wrapping at the box's edge at
// word boundaries, anywhere while a line holds a very long unbroken run, without scroll bars). The box's own widget is a plain container holding the editing widget, so
// one set of events serves both kinds.
#pragma once

#include "platform/forms/control.h"
#include "platform/win32.h"

#include <cstdint>

class QLineEdit;
class QPlainTextEdit;
class QTextDocument;

namespace forms {

class EditBox : public Control
{
    Q_OBJECT

public:
    explicit EditBox(QWidget* parent, bool multiLine = false);

    win32::HWND hWnd();
    bool MultiLine() const { return m_multiLine; }

    // The multi-line box reads its lines joined by CR LF; CR LF, CR or LF in a text set start a
    // new line.
    QString Text() const;
    void setText(const QString& text);
    // The text is empty or only spaces (U+0020). Looks no further than the first other character,
    // so a large text is not copied for it; a line break is not a space.
    bool isBlank() const;
    // The multi-line box's document (its blocks are the lines of Text()); null for one line.
    QTextDocument* document() const;
    // A one-line box for a password: dots on the screen, nothing for the clipboard to take, and a
    // text replaced (emptied, say) is overwritten where no other copy shares it any more. What the
    // line edit keeps of its own (its undo steps, buffers it let go of while growing) is beyond reach.
    bool Secret() const { return m_secret; }
    void setSecret(bool on);
    // Read-only: the box still takes the focus and its text can still be selected and copied.
    bool Locked() const { return m_locked; }
    void setLocked(bool on);
    // 0 (or less) means no limit.
    int MaxLength() const { return m_maxLength; }
    void setMaxLength(int length);
    std::uint32_t ForeColor() const { return m_foreColor; }
    void setForeColor(std::uint32_t colour);
    std::uint32_t BackColor() const { return m_backColor; }
    void setBackColor(std::uint32_t colour);
    // 0 none, 1 a single line.
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);

    int SelStart() const;
    void setSelStart(int start);
    int SelLength() const;
    void setSelLength(int length);
    QString SelText() const;

    // The editing widget inside the box (a QLineEdit or a QPlainTextEdit).
    QWidget* editor() const;
    // Where a one-line box draws its text's baseline, in pixels from the box's top; -1 for a
    // multi-line box. Labels beside the box use it to read on the same line.
    int textBaseline() const;

signals:
    // After every change of the text that is typed, and after every write of it (even of the text
    // it already holds).
    void Change();
    // For every key that gives a character: its first UTF-16 unit, Enter 13, Backspace 8. A
    // handler may change the code (the box then gets that character) or set it to 0 (the key is
    // dropped). Tab and Shift+Tab raise none where they move the focus.
    void KeyPress(std::int16_t& KeyAscii);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool filterKeyPress(QKeyEvent* event);
    bool movesFocus(const QKeyEvent* event) const;
    bool filterMouse(QObject* watched, QMouseEvent* event);
    void applyColours();
    void applyMaxLength();
    // Word wrap, unless a line holds a run too long to break at a word (see edit_box.cpp).
    void updateWrapMode(int position, int charsAdded);

    bool m_multiLine = false;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    bool m_locked = false;
    int m_maxLength = 0;
    std::uint32_t m_foreColor = kSysWindowText;
    std::uint32_t m_backColor = kSysWindow;
    int m_borderStyle = 1;
    QKeyEvent* m_resending = nullptr;
    bool m_wrapAnywhere = false;
    bool m_secret = false;
};

// Appends a multi-line box's raw document text (QTextDocument::toRawText(): blocks separated by
// U+2029, line separators as U+2028) to out as the box's Text() reads it, each separator and line
// feed a CR LF.
void appendRawAsText(QString& out, QStringView raw);

// Overwrites the characters of text, and empties it, when no other string shares them; a shared
// text is left as it is (its other holder still reads it).
void wipeIfOnlyCopy(QString& text);

} // namespace forms
