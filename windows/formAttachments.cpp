#include "windows/formAttachments.h"

#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "platform/forms/label.h"
#include "platform/forms/units.h"
#include "send/SendWords.h"
#include "windows/WindowLook.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>

#include <algorithm>
#include <utility>

namespace {

constexpr float kWidth = 6000;
constexpr float kHeight = 3960;

const QString kCaption = QStringLiteral("Attach");

QString listLine(const QString& path)
{
    const QFileInfo info(path);
    // A file gone since it was added stays listed: the send names it, so the person sees why.
    const QString size = info.isFile() ? SendWords::sizeWords(info.size()) : QStringLiteral("not found");
    return info.fileName() + u"  \u2013  "_qs + size;
}

// A palette colour as a style sheet takes it.
QString colourName(std::uint32_t colour)
{
    return forms::toQColor(colour).name();
}

} // namespace

forms::DefaultInstance<formAttachments>& formAttachments::instance()
{
    static forms::DefaultInstance<formAttachments> theInstance;
    return theInstance;
}

formAttachments::formAttachments()
    : m_chooser([](QWidget* parent) {
        return QFileDialog::getOpenFileNames(parent, QStringLiteral("Attach files"));
    })
{
    WindowLook::dress(*this, QStringLiteral("Quillpost Attachments"), kWidth, kHeight);
    prcBuildLayout();
    watchDialogKeys();
}

// --- The words of the compose window's button --------------------------------------------------

QString formAttachments::buttonCaption(const QStringList& paths)
{
    return paths.isEmpty() ? kCaption : kCaption + u" ("_qs + QString::number(paths.size()) + u')';
}

QString formAttachments::buttonToolTip(const QStringList& paths)
{
    if (paths.isEmpty()) {
        return QStringLiteral("Attach files (or drop them on the window)");
    }
    QStringList names;
    for (const QString& path : paths) {
        names.append(QFileInfo(path).fileName());
    }
    return names.join(u'\n');
}

QString formAttachments::totalCaption(const QStringList& paths)
{
    qint64 total = 0;
    for (const QString& path : paths) {
        total += QFileInfo(path).size();
    }
    const QString files = paths.size() == 1 ? u"1 file"_qs : QString::number(paths.size()) + u" files"_qs;
    return u"Total : "_qs + files + u", "_qs + SendWords::sizeWords(total);
}

// --- The layout -----------------------------------------------------------------------------------

void formAttachments::prcBuildLayout()
{
    FormControl1 = WindowLook::newTitleBar(*this);

    // The program has no list control of its own; a plain list in the window's colours and font.
    lstFiles = new QListWidget(this);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    // A screen reader names the list by what it holds; it has no label of its own.
    lstFiles->setAccessibleName(QStringLiteral("Attached files"));
    lstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstFiles->setFrameShape(QFrame::NoFrame);
    QFont font(WindowLook::kFontName);
    font.setPointSizeF(WindowLook::kFontSize);
    lstFiles->setFont(font);
    // A chosen file as a chosen option of the flat choice: black on light blue.
    lstFiles->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; border: 1px solid %3; }"
                                           "QListWidget::item:selected { background: %4; color: %1; }")
                                .arg(colourName(Palette::kBlack), colourName(Palette::kWhite),
                                     colourName(Palette::kGrey), colourName(Palette::kLightBlue)));
    const float pixel = forms::kTwipsPerPixel;
    lstFiles->setGeometry(int(240 / pixel), int(600 / pixel), int(5520 / pixel), int(2280 / pixel));

    lblTotal = WindowLook::newLabel(this, QString(), 240, 2970, 5520, forms::Label::LeftJustify);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));

    const auto newButton = [this](const QString& strCaption, float sngLeft, const char* name) {
        CommandButton* button = WindowLook::newButton(this, strCaption, sngLeft, 3360);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    cmdAdd = newButton(u"Add\u2026"_qs, 480, "cmdAdd");
    cmdRemove = newButton(QStringLiteral("Remove"), 2333, "cmdRemove");
    cmdClose = newButton(QStringLiteral("Close"), 4185, "cmdClose");

    shapeBorder = WindowLook::newFrame(this);

    connect(FormControl1, &FormControl::FormClose, this, &formAttachments::cmdClose_Click);
    connect(cmdAdd, &CommandButton::Click, this, &formAttachments::cmdAdd_Click);
    connect(cmdRemove, &CommandButton::Click, this, &formAttachments::cmdRemove_Click);
    connect(cmdClose, &CommandButton::Click, this, &formAttachments::cmdClose_Click);
}

QList<QWidget*> formAttachments::tabRing() const
{
    return {lstFiles};
}

void formAttachments::Form_Load()
{
    WindowLook::fitChrome(*this, FormControl1, shapeBorder);
}

// --- Opening, changing, closing -------------------------------------------------------------------

void formAttachments::ask(forms::Form* owner, const QStringList& paths, Changed changed)
{
    if (isVisible()) {
        activateWindow();
        return;
    }
    m_changed = std::move(changed);
    m_paths = paths;
    openOver(owner);
    prcShowList();
    Show();
    activateWindow();
    lstFiles->setFocus();
}

void formAttachments::prcShowList()
{
    lstFiles->clear();
    for (const QString& path : m_paths) {
        auto* item = new QListWidgetItem(listLine(path), lstFiles);
        item->setToolTip(path);
    }
    if (!m_paths.isEmpty()) {
        lstFiles->setCurrentRow(0);
    }
    lblTotal->setCaption(totalCaption(m_paths));
    cmdRemove->setEnabled(!m_paths.isEmpty());
}

void formAttachments::prcChanged()
{
    prcShowList();
    if (m_changed) {
        m_changed(m_paths);
    }
}

void formAttachments::addFiles(const QStringList& paths)
{
    bool added = false;
    for (const QString& path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (!m_paths.contains(absolute)) {
            m_paths.append(absolute);
            added = true;
        }
    }
    if (added) {
        prcChanged();
    }
}

void formAttachments::cmdAdd_Click()
{
    addFiles(m_chooser(this));
}

void formAttachments::cmdRemove_Click()
{
    QList<int> rows;
    for (const QListWidgetItem* item : lstFiles->selectedItems()) {
        rows.append(lstFiles->row(item));
    }
    if (rows.isEmpty() && lstFiles->currentRow() >= 0) {
        rows.append(lstFiles->currentRow());
    }
    if (rows.isEmpty()) {
        return;
    }
    std::sort(rows.begin(), rows.end(), std::greater<>());
    const int first = rows.last();
    for (const int row : rows) {
        m_paths.removeAt(row);
    }
    prcChanged();
    // The next file takes the removed one's place, so Delete can go on down the list.
    if (!m_paths.isEmpty()) {
        lstFiles->setCurrentRow(std::min<int>(first, int(m_paths.size()) - 1));
    }
}

void formAttachments::cmdClose_Click()
{
    m_changed = nullptr;
    Unload();
}

void formAttachments::dialogAccept()
{
    cmdClose_Click();
}

void formAttachments::dialogCancel()
{
    cmdClose_Click();
}

void formAttachments::Form_Unload(std::int16_t& Cancel)
{
    Q_UNUSED(Cancel);
    m_changed = nullptr;
}

bool formAttachments::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lstFiles && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        cmdRemove_Click();
        return true;
    }
    return DialogForm::eventFilter(watched, event);
}
