#include "windows/formFoundSettings.h"

#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "platform/forms/label.h"
#include "platform/forms/units.h"
#include "signin/OAuth2Providers.h"
#include "windows/WindowLook.h"

#include <QListWidget>

#include <utility>

using discovery::Candidate;
using discovery::Login;
using discovery::Protection;

namespace {

constexpr float kWidth = 10800;
constexpr float kHeight = 4440;

// The protection as the settings window's chooser names it.
QString protectionWords(Protection protection)
{
    switch (protection) {
    case Protection::ImplicitTls:
        return QStringLiteral("SSL/TLS");
    case Protection::StartTls:
        return QStringLiteral("STARTTLS");
    case Protection::None:
        break;
    }
    return QStringLiteral("no encryption");
}

// The way of logging in as the settings window's chooser names it.
QString loginWords(Login login)
{
    switch (login) {
    case Login::Password:
        return QStringLiteral("password");
    case Login::OAuth2Microsoft:
        return OAuth2Providers::of(OAuth2Provider::Kind::Microsoft).choice;
    case Login::OAuth2Google:
        return OAuth2Providers::of(OAuth2Provider::Kind::Google).choice;
    case Login::None:
        break;
    }
    return QStringLiteral("no login");
}

QString colourName(std::uint32_t colour)
{
    return forms::toQColor(colour).name();
}

} // namespace

forms::DefaultInstance<formFoundSettings>& formFoundSettings::instance()
{
    static forms::DefaultInstance<formFoundSettings> theInstance;
    return theInstance;
}

formFoundSettings::formFoundSettings()
{
    WindowLook::dress(*this, QStringLiteral("Quillpost Settings Found"), kWidth, kHeight);
    prcBuildLayout();
    watchDialogKeys();
}

QString formFoundSettings::rowText(const Candidate& candidate)
{
    const QString dash = u"  \u2013  "_qs;
    return candidate.host + u':' + QString::number(candidate.port) + dash
        + protectionWords(candidate.protection) + dash + loginWords(candidate.login) + dash
        + candidate.source;
}

QString formFoundSettings::rowSpoken(const Candidate& candidate)
{
    return u"%1 port %2, %3, log in with %4, source: %5"_qs.arg(
        candidate.host, QString::number(candidate.port), protectionWords(candidate.protection),
        loginWords(candidate.login), candidate.source);
}

// --- The layout -----------------------------------------------------------------------------------

void formFoundSettings::prcBuildLayout()
{
    FormControl1 = WindowLook::newTitleBar(*this);

    lblFound = WindowLook::newLabel(this, QString(), 240, 540, 10320, forms::Label::LeftJustify);
    lblFound->setObjectName(QStringLiteral("lblFound"));

    // The program has no list control of its own; a plain list in the window's colours and font, as
    // the attachments window's.
    lstFound = new QListWidget(this);
    lstFound->setObjectName(QStringLiteral("lstFound"));
    lstFound->setAccessibleName(QStringLiteral("Settings found"));
    lstFound->setSelectionMode(QAbstractItemView::SingleSelection);
    lstFound->setFrameShape(QFrame::NoFrame);
    QFont font(WindowLook::kFontName);
    font.setPointSizeF(WindowLook::kFontSize);
    lstFound->setFont(font);
    lstFound->setStyleSheet(QStringLiteral("QListWidget { background: %1; color: %2; border: 1px solid %3; }"
                                           "QListWidget::item:selected { background: %4; color: %1; }")
                                .arg(colourName(Palette::kBlack), colourName(Palette::kWhite),
                                     colourName(Palette::kGrey), colourName(Palette::kLightBlue)));
    const float pixel = forms::kTwipsPerPixel;
    lstFound->setGeometry(int(240 / pixel), int(900 / pixel), int(10320 / pixel), int(2760 / pixel));

    cmdUse = WindowLook::newButton(this, QStringLiteral("Use"), 3975, 3840);
    cmdUse->setObjectName(QStringLiteral("cmdUse"));
    cmdUse->setToolTipText(QStringLiteral("Fill the settings with the row chosen; nothing is saved yet"));
    cmdCancel = WindowLook::newButton(this, QStringLiteral("Cancel"), 5490, 3840);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    shapeBorder = WindowLook::newFrame(this);

    connect(FormControl1, &FormControl::FormClose, this, &formFoundSettings::cmdCancel_Click);
    connect(cmdUse, &CommandButton::Click, this, &formFoundSettings::cmdUse_Click);
    connect(cmdCancel, &CommandButton::Click, this, &formFoundSettings::cmdCancel_Click);
    connect(lstFound, &QListWidget::itemActivated, this, &formFoundSettings::cmdUse_Click);
}

QList<QWidget*> formFoundSettings::tabRing() const
{
    return {lstFound, cmdUse, cmdCancel};
}

void formFoundSettings::Form_Load()
{
    WindowLook::fitChrome(*this, FormControl1, shapeBorder);
}

// --- Asking ---------------------------------------------------------------------------------------

void formFoundSettings::ask(forms::Form* owner, const QString& domain, const QList<Candidate>& candidates,
                            Chosen chosen)
{
    if (isVisible()) {
        activateWindow();
        return;
    }
    m_candidates = candidates;
    m_chosen = std::move(chosen);
    openOver(owner);
    lblFound->setCaption(u"Found for %1, the likeliest first:"_qs.arg(domain));
    lstFound->clear();
    for (const Candidate& candidate : m_candidates) {
        auto* item = new QListWidgetItem(rowText(candidate), lstFound);
        // A long source (an autoconfig file's address) may not fit the row.
        item->setToolTip(item->text());
        item->setData(Qt::AccessibleTextRole, rowSpoken(candidate));
    }
    if (!m_candidates.isEmpty()) {
        lstFound->setCurrentRow(0);
    }
    cmdUse->setEnabled(!m_candidates.isEmpty());
    Show();
    activateWindow();
    lstFound->setFocus(Qt::ActiveWindowFocusReason);
}

void formFoundSettings::cmdUse_Click()
{
    const int row = lstFound->currentRow();
    if (row < 0 || row >= m_candidates.size() || !m_chosen) {
        return;
    }
    // Told once the window is gone: what the row fills in may ask the person a question of its own.
    const Chosen chosen = std::exchange(m_chosen, nullptr);
    const Candidate candidate = m_candidates.at(row);
    Unload();
    chosen(candidate);
}

void formFoundSettings::cmdCancel_Click()
{
    m_chosen = nullptr;
    Unload();
}

void formFoundSettings::Form_Unload(std::int16_t& Cancel)
{
    Q_UNUSED(Cancel);
    m_chosen = nullptr;
}
