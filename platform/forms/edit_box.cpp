#include "platform/forms/edit_box.h"

#include "common/SecretBytes.h"
#include "platform/handles.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace forms {

namespace {

// Qt's word wrap looks for a word boundary across the rest of an unbroken run for every line it
// wraps, so a pasted run of a million characters costs a minute. A run this long cannot be wrapped
// at a word anyway; while the text holds one, the box wraps anywhere, which is linear.
constexpr int kLongRun = 2000;

bool hasLongRun(const QString& text)
{
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run >= kLongRun) {
            return true;
        }
    }
    return false;
}

// Qt lays out a block of the box whole and then drops its shaped glyphs, so every later question
// about it (where the cursor is, painting the lines in view) shapes the whole block again: for a
// pasted line of a million characters, each a large allocation cleared and refilled. A block this
// long keeps its glyphs until its text or the box's width changes (Qt lays it out afresh then).
constexpr int kKeepLayout = 10000;

void keepLongLayouts(QTextBlock block, const QTextBlock& last)
{
    for (; block.isValid(); block = block.next()) {
        if (block.length() > kKeepLayout) {
            block.layout()->setCacheEnabled(true);
        }
        if (block == last) {
            break;
        }
    }
}

// Whether a block from first to last (inclusive) holds a long run. A block shorter than a run is
// passed over without reading its text.
bool anyLongRun(QTextBlock block, const QTextBlock& last)
{
    for (; block.isValid(); block = block.next()) {
        if (block.length() > kLongRun && hasLongRun(block.text())) {
            return true;
        }
        if (block == last) {
            break;
        }
    }
    return false;
}

// Pastes text in one insertion. Qt's own paste first builds a document of the pasted text and then
// copies it into the box block by block, so a large paste of many lines was inserted twice over.
// The text goes in exactly as Qt's plain-text paste would put it (each line end a block, in the
// cursor's format), replacing the selection, as one step to undo.
class MultiLineEdit : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

    std::function<void(const QString&)> beforeInsert;

protected:
    void insertFromMimeData(const QMimeData* source) override
    {
        if (isReadOnly() || source == nullptr || !source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        const QString text = source->text();
        // A run too long for word wrap switches the box to wrapping anywhere before it goes in:
        // switched afterwards, the whole document would be laid out twice.
        if (beforeInsert) {
            beforeInsert(text);
        }
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.insertText(text);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
    }
};

} // namespace

EditBox::EditBox(QWidget* parent, bool multiLine)
    : Control(parent)
    , m_multiLine(multiLine)
{
    QWidget* inner = nullptr;
    if (m_multiLine) {
        auto* multi = new MultiLineEdit(this);
        m_multi = multi;
        m_multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_multi->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->viewport()->setMouseTracking(true);
        m_multi->viewport()->installEventFilter(this);
        connect(m_multi, &QPlainTextEdit::textChanged, this, &EditBox::Change);
        // Connected before the box's own layout hears of a change, so that a long run pasted in is
        // laid out once, already wrapping anywhere.
        connect(m_multi->document(), &QTextDocument::contentsChange, this, [this](int position, int, int charsAdded) {
            updateWrapMode(position, charsAdded);
            const QTextDocument* doc = m_multi->document();
            keepLongLayouts(doc->findBlock(position), doc->findBlock(position + charsAdded));
        });
        multi->beforeInsert = [this](const QString& text) {
            if (!m_wrapAnywhere && hasLongRun(text)) {
                m_wrapAnywhere = true;
                m_multi->setWordWrapMode(QTextOption::WrapAnywhere);
            }
        };
        inner = m_multi;
    } else {
        m_line = new QLineEdit(this);
        // No margins of its own around the text: a one-line box as low as its font still shows
        // every descender.
        m_line->setTextMargins(0, 0, 0, 0);
        m_line->setContentsMargins(0, 0, 0, 0);
        connect(m_line, &QLineEdit::textChanged, this, &EditBox::Change);
        inner = m_line;
    }
    inner->setMouseTracking(true);
    inner->installEventFilter(this);
    setFocusProxy(inner);
    setFocusPolicy(Qt::StrongFocus);
    applyColours();
    applyMaxLength();
    setBorderStyle(m_borderStyle);
}

void EditBox::updateWrapMode(int position, int charsAdded)
{
    QTextDocument* doc = m_multi->document();
    bool anywhere = false;
    if (m_wrapAnywhere) {
        // A change anywhere may have ended the last long run: look at every long block.
        anywhere = anyLongRun(doc->firstBlock(), doc->lastBlock());
    } else {
        anywhere = anyLongRun(doc->findBlock(position), doc->findBlock(position + charsAdded));
    }
    if (anywhere == m_wrapAnywhere) {
        return;
    }
    m_wrapAnywhere = anywhere;
    m_multi->setWordWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void EditBox::resizeEvent(QResizeEvent* event)
{
    Control::resizeEvent(event);
    // The editing widget is the whole box: the text may use every pixel the box is given.
    editor()->setGeometry(rect());
}

win32::HWND EditBox::hWnd()
{
    return win32::handleOf(this);
}

QWidget* EditBox::editor() const
{
    return m_multi != nullptr ? static_cast<QWidget*>(m_multi) : static_cast<QWidget*>(m_line);
}

QString EditBox::Text() const
{
    if (m_line != nullptr) {
        return m_line->text();
    }
    // The raw text keeps what the user typed (a no-break space stays one); blocks become lines.
    QString text;
    appendRawAsText(text, m_multi->document()->toRawText());
    return text;
}

void appendRawAsText(QString& out, QStringView raw)
{
    const auto isBreak = [](QChar c) {
        return c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n';
    };
    // One pass into a string of the final size: a large text is not copied again per kind of break.
    const qsizetype breaks = std::count_if(raw.cbegin(), raw.cend(), isBreak);
    const qsizetype at = out.size();
    out.resize(at + raw.size() + breaks);
    QChar* to = out.data() + at;
    for (const QChar c : raw) {
        if (isBreak(c)) {
            *to++ = u'\r';
            *to++ = u'\n';
        } else {
            *to++ = c;
        }
    }
}

bool EditBox::isBlank() const
{
    const auto onlySpaces = [](QStringView text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u' '; });
    };
    if (m_line != nullptr) {
        return onlySpaces(m_line->text());
    }
    const QTextDocument* doc = m_multi->document();
    if (doc->blockCount() != 1) {
        return false;
    }
    for (auto it = doc->firstBlock().begin(); !it.atEnd(); ++it) {
        if (!onlySpaces(it.fragment().text())) {
            return false;
        }
    }
    return true;
}

QTextDocument* EditBox::document() const
{
    return m_multi != nullptr ? m_multi->document() : nullptr;
}

void EditBox::setText(const QString& text)
{
    if (m_line != nullptr) {
        // Every write is a change to the box's owner, the same text and an empty box cleared
        // included; QLineEdit reports only a real one.
        QString before = m_line->text();
        const bool same = before == text;
        m_line->setText(text);
        if (m_secret && !same) {
            wipeIfOnlyCopy(before);
        }
        if (same) {
            emit Change();
        }
        return;
    }
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_multi->setPlainText(plain);
}

void EditBox::setSecret(bool on)
{
    m_secret = on && m_line != nullptr;
    if (m_line != nullptr) {
        m_line->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    }
}

void wipeIfOnlyCopy(QString& text)
{
    // Shared, the characters belong to another holder still; writing through would change its text.
    // Static text (a literal) is not ours to write either.
    QString::DataPointer& d = text.data_ptr();
    if (!d.isMutable() || d.isShared()) {
        return;
    }
    // The whole allocation: characters removed from the front or the end still lie beyond the
    // string's own range.
    char16_t* const first = d.data() - d.freeSpaceAtBegin();
    SecretBytes::wipe(first, std::size_t(d.constAllocatedCapacity()) * sizeof(char16_t));
    text.clear();
}

void EditBox::setLocked(bool on)
{
    m_locked = on;
    if (m_line != nullptr) {
        m_line->setReadOnly(on);
        return;
    }
    m_multi->setReadOnly(on);
    if (on) {
        m_multi->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    m_multi->setFocusPolicy(Qt::StrongFocus);
}

void EditBox::setMaxLength(int length)
{
    m_maxLength = length;
    applyMaxLength();
}

void EditBox::applyMaxLength()
{
    if (m_line != nullptr) {
        // QLineEdit takes 0 as "nothing may be typed"; here 0 means no limit.
        m_line->setMaxLength(m_maxLength > 0 ? m_maxLength : std::numeric_limits<int>::max());
    }
}

void EditBox::setForeColor(std::uint32_t colour)
{
    m_foreColor = colour;
    applyColours();
}

void EditBox::setBackColor(std::uint32_t colour)
{
    m_backColor = colour;
    applyColours();
}

void EditBox::applyColours()
{
    QWidget* inner = editor();
    QPalette palette = inner->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, toQColor(m_backColor));
        palette.setColor(group, QPalette::Window, toQColor(m_backColor));
        palette.setColor(group, QPalette::Text, toQColor(m_foreColor));
    }
    inner->setPalette(palette);
    inner->setAutoFillBackground(true);
}

void EditBox::setBorderStyle(int style)
{
    m_borderStyle = style;
    if (m_line != nullptr) {
        m_line->setFrame(style != 0);
    } else {
        m_multi->setFrameShape(style != 0 ? QFrame::Box : QFrame::NoFrame);
        m_multi->setLineWidth(style != 0 ? 1 : 0);
    }
}

int EditBox::SelStart() const
{
    if (m_line != nullptr) {
        return m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
    }
    return m_multi->textCursor().selectionStart();
}

void EditBox::setSelStart(int start)
{
    if (m_line != nullptr) {
        m_line->setCursorPosition(start);
        return;
    }
    QTextCursor cursor = m_multi->textCursor();
    cursor.setPosition(qBound(0, start, m_multi->document()->characterCount() - 1));
    m_multi->setTextCursor(cursor);
}

int EditBox::SelLength() const
{
    if (m_line != nullptr) {
        return int(m_line->selectedText().size());
    }
    const QTextCursor cursor = m_multi->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void EditBox::setSelLength(int length)
{
    const int start = SelStart();
    if (m_line != nullptr) {
        m_line->setSelection(start, length);
        return;
    }
    QTextCursor cursor = m_multi->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(qBound(0, start + length, m_multi->document()->characterCount() - 1),
                       QTextCursor::KeepAnchor);
    m_multi->setTextCursor(cursor);
}

QString EditBox::SelText() const
{
    if (m_line != nullptr) {
        return m_line->selectedText();
    }
    QString text = m_multi->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return text;
}

bool EditBox::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == editor()) {
            return filterKeyPress(static_cast<QKeyEvent*>(event));
        }
        break;
    case QEvent::FocusIn:
        if (watched == editor()) {
            emit GotFocus();
        }
        break;
    case QEvent::FocusOut:
        if (watched == editor()) {
            emit LostFocus();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        // The multi-line box reports from its viewport; what the viewport leaves to its parent
        // was reported already.
        if (m_multi != nullptr && watched == m_multi) {
            break;
        }
        return filterMouse(watched, static_cast<QMouseEvent*>(event));
    default:
        break;
    }
    return Control::eventFilter(watched, event);
}

bool EditBox::filterMouse(QObject* watched, QMouseEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
        return false;
    }
    const QPointF position = widget->mapTo(this, event->position().toPoint())
                             + (event->position() - event->position().toPoint());
    emitMouse(event->type(), event->button(), event->buttons(), event->modifiers(), position);
    // The editing widget goes on to handle the event (cursor, selection).
    return false;
}

namespace {

// The key a character code stands for when a handler put a different code in its place.
QKeyEvent makeKeyFor(std::int16_t code, const QKeyEvent& original)
{
    const auto unit = char16_t(std::uint16_t(code));
    int key = Qt::Key_unknown;
    QString text(QChar{unit});
    if (unit == 13) {
        key = Qt::Key_Return;
    } else if (unit == 8) {
        key = Qt::Key_Backspace;
    } else if (unit == 9) {
        key = Qt::Key_Tab;
    } else if (unit == 27) {
        key = Qt::Key_Escape;
    } else if (unit >= 0x20 && unit < 0x7F) {
        key = QChar(unit).toUpper().unicode();
    }
    return QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text, original.isAutoRepeat());
}

} // namespace

bool EditBox::movesFocus(const QKeyEvent* event) const
{
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
        return false;
    }
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) {
        return false;
    }
    // A multi-line box types its tabs unless its owner made Tab move on.
    return m_line != nullptr || m_multi->tabChangesFocus();
}

bool EditBox::filterKeyPress(QKeyEvent* event)
{
    if (event == m_resending) {
        return false;
    }
    if (movesFocus(event)) {
        // Tab and Shift+Tab belong to the focus, not to the text: no handler can cancel them.
        return false;
    }
    std::int16_t code = 0;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        code = 13;
        break;
    case Qt::Key_Backspace:
        code = 8;
        break;
    default:
        if (event->text().isEmpty()) {
            // Keys that give no character (arrows, Home, F1...) raise no KeyPress.
            return false;
        }
        code = std::int16_t(event->text().at(0).unicode());
        break;
    }
    const std::int16_t given = code;
    emit KeyPress(code);
    if (code == 0) {
        return true;
    }
    if (m_multi != nullptr && m_maxLength > 0 && code >= 0x20
        && m_multi->document()->characterCount() - 1 >= m_maxLength
        && !m_multi->textCursor().hasSelection()) {
        return true;
    }
    if (code == given) {
        return false;
    }
    QKeyEvent replacement = makeKeyFor(code, *event);
    m_resending = &replacement;
    QCoreApplication::sendEvent(editor(), &replacement);
    m_resending = nullptr;
    return true;
}

int EditBox::textBaseline() const
{
    if (m_line == nullptr) {
        return -1;
    }
    // QLineEdit centres one line of its font in the contents its style leaves inside the frame.
    // Measured on the box's own size: the line edit fills the box, but only takes its size when
    // the box is first shown, and labels are lined up before that.
    QStyleOptionFrame option;
    option.initFrom(m_line);
    option.rect = rect().marginsRemoved(m_line->contentsMargins());
    option.lineWidth =
        m_line->hasFrame() ? m_line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_line) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = m_line->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, m_line)
                               .marginsRemoved(m_line->textMargins());
    const QFontMetrics metrics(m_line->font());
    const int lineTop = contents.y() + (contents.height() - metrics.height() + 1) / 2;
    return lineTop + metrics.ascent();
}

} // namespace forms
