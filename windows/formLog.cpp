#include "windows/formLog.h"

#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "platform/forms/units.h"
#include "platform/win32.h"
#include "send/SendWords.h"
#include "send/TranscriptLog.h"
#include "windows/WindowLook.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTreeWidget>

namespace {

constexpr float kWidth = 10500;
constexpr float kHeight = 7200;
constexpr float kMargin = 150;
constexpr float kButtonTop = kHeight - 600;
// Where an item keeps how many of its send's entries it shows, apart from the more line and ending.
constexpr int kShownEntries = Qt::UserRole;

const QString kCaption = QStringLiteral("Quillpost Log");

QString askForSavePath(QWidget* parent)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save the dialogue"),
                                        QStringLiteral("quillpost-dialogue.txt"), QStringLiteral("Text files (*.txt)"));
}

formLog::SavePathChooser& savePathChooser()
{
    static formLog::SavePathChooser chooser = askForSavePath;
    return chooser;
}

// What the client said in light blue, the server's words in white, the client's notes in grey,
// the ending in yellow.
QColor directionColour(Transcript::Direction direction)
{
    switch (direction) {
    case Transcript::Direction::Sent:
        return forms::toQColor(Palette::kLightBlue);
    case Transcript::Direction::Received:
        return forms::toQColor(Palette::kWhite);
    case Transcript::Direction::Note:
        return forms::toQColor(Palette::kGrey);
    case Transcript::Direction::Ending:
        break;
    }
    return forms::toQColor(Palette::kLogEnding);
}

QTreeWidgetItem* lineItem(const QString& text, Transcript::Direction direction)
{
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setForeground(0, directionColour(direction));
    return item;
}

QString sendTitle(const Transcript& send)
{
    if (!send.hasEnded()) {
        return send.title() + u" (running)"_qs;
    }
    return send.title() + u": "_qs + send.ending().constFirst().text;
}

} // namespace

forms::DefaultInstance<formLog>& formLog::instance()
{
    static forms::DefaultInstance<formLog> theInstance;
    return theInstance;
}

void formLog::setSavePathChooser(SavePathChooser chooser)
{
    savePathChooser() = chooser ? std::move(chooser) : askForSavePath;
}

formLog::formLog()
{
    WindowLook::dress(*this, kCaption, kWidth, kHeight);
    prcBuildLayout();
    connect(FormControl1, &FormControl::FormClose, this, &formLog::FormControl1_FormClose);
    connect(cmdCopy, &CommandButton::Click, this, &formLog::cmdCopy_Click);
    connect(cmdSave, &CommandButton::Click, this, &formLog::cmdSave_Click);
}

void formLog::prcBuildLayout()
{
    FormControl1 = WindowLook::newTitleBar(*this);

    treeSends = new QTreeWidget(this);
    treeSends->setObjectName(QStringLiteral("treeSends"));
    // A screen reader names the tree by what it holds; it has no label of its own.
    treeSends->setAccessibleName(QStringLiteral("Sends and their dialogue"));
    treeSends->setHeaderHidden(true);
    treeSends->setColumnCount(1);
    treeSends->setUniformRowHeights(true);
    treeSends->setFrameShape(QFrame::NoFrame);
    treeSends->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    treeSends->header()->setStretchLastSection(false);
    treeSends->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    WindowLook::darkText(treeSends);
    const float pixel = forms::kTwipsPerPixel;
    treeSends->setGeometry(int(kMargin / pixel), int(480 / pixel), int((kWidth - 2 * kMargin) / pixel),
                           int((kButtonTop - 600) / pixel));

    cmdCopy = WindowLook::newButton(this, QStringLiteral("Copy"), kWidth - 2 * WindowLook::kButtonWidth - 300,
                                    kButtonTop);
    cmdCopy->setObjectName(QStringLiteral("cmdCopy"));
    cmdCopy->setToolTipText(QStringLiteral("The chosen send's dialogue to the clipboard"));
    cmdSave = WindowLook::newButton(this, QStringLiteral("Save…"), kWidth - WindowLook::kButtonWidth - 150,
                                    kButtonTop);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setToolTipText(QStringLiteral("The chosen send's dialogue to a text file"));

    shapeBorder = WindowLook::newFrame(this);
}

void formLog::Form_Load()
{
    WindowLook::fitChrome(*this, FormControl1, shapeBorder);
}

void formLog::showLog(TranscriptLog& log)
{
    if (m_log != &log) {
        if (m_log) {
            disconnect(m_log, nullptr, this, nullptr);
        }
        m_log = &log;
        connect(m_log, &TranscriptLog::sendBegun, this, &formLog::prcSendBegun);
        connect(m_log, &TranscriptLog::newestChanged, this, &formLog::prcNewestChanged);
        prcRebuild();
    }
    Show();
    raise();
    activateWindow();
}

void formLog::prcRebuild()
{
    treeSends->clear();
    for (qsizetype index = 0; m_log && index < m_log->count(); ++index) {
        auto* item = new QTreeWidgetItem(treeSends);
        prcSync(item, m_log->at(index));
    }
    if (QTreeWidgetItem* newest = treeSends->topLevelItem(0)) {
        newest->setExpanded(true);
    }
}

void formLog::prcSendBegun()
{
    for (int index = 0; index < treeSends->topLevelItemCount(); ++index) {
        treeSends->topLevelItem(index)->setExpanded(false);
    }
    auto* item = new QTreeWidgetItem;
    treeSends->insertTopLevelItem(0, item);
    prcSync(item, m_log->at(0));
    item->setExpanded(true);
    while (treeSends->topLevelItemCount() > m_log->count()) {
        delete treeSends->takeTopLevelItem(treeSends->topLevelItemCount() - 1);
    }
}

void formLog::prcNewestChanged()
{
    if (QTreeWidgetItem* newest = treeSends->topLevelItem(0); newest && m_log && m_log->count() > 0) {
        prcSync(newest, m_log->at(0));
    }
}

void formLog::prcSync(QTreeWidgetItem* item, const Transcript& send)
{
    const qsizetype shown = item->data(0, kShownEntries).toLongLong();
    // The more line and the ending come after the entries; they are redone each time.
    while (item->childCount() > shown) {
        delete item->takeChild(item->childCount() - 1);
    }
    QList<QTreeWidgetItem*> added;
    const QList<Transcript::Entry>& entries = send.entries();
    for (qsizetype index = shown; index < entries.size(); ++index) {
        added << lineItem(Transcript::lineOf(entries.at(index)), entries.at(index).direction);
    }
    if (send.more() > 0) {
        added << lineItem(Transcript::moreLine(send.more()), Transcript::Direction::Note);
    }
    for (const Transcript::Entry& entry : send.ending()) {
        added << lineItem(Transcript::lineOf(entry), entry.direction);
    }
    item->addChildren(added);
    item->setData(0, kShownEntries, entries.size());
    item->setText(0, sendTitle(send));
}

qsizetype formLog::prcChosenSend() const
{
    QTreeWidgetItem* item = treeSends->currentItem();
    if (!item || !m_log) {
        return m_log && m_log->count() > 0 ? 0 : -1;
    }
    while (item->parent()) {
        item = item->parent();
    }
    return treeSends->indexOfTopLevelItem(item);
}

QString formLog::chosenText() const
{
    const qsizetype index = prcChosenSend();
    return index >= 0 && index < m_log->count() ? m_log->at(index).text() : QString();
}

void formLog::cmdCopy_Click()
{
    const QString text = chosenText();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void formLog::cmdSave_Click()
{
    const QString text = chosenText();
    if (text.isEmpty()) {
        return;
    }
    const QString path = savePathChooser()(this);
    if (path.isEmpty()) {
        return;
    }
    WindowLook::saveTextFile(path, text, u"The dialogue"_qs);
}

void formLog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Unload();
        return;
    }
    forms::Form::keyPressEvent(event);
}

void formLog::FormControl1_FormClose()
{
    Unload();
}
