// The title bar control on a real frameless form, driven with real mouse events offscreen. Window
// calls go through a stand-in that records them and forwards them to the real layer, unless a test
// scripts the screen size or the placement the window reports.
#include "controls/FormControl.h"

#include "platform/forms/form.h"
#include "platform/forms/image.h"
#include "platform/forms/label.h"
#include "platform/forms/property_bag.h"
#include "platform/forms/timer.h"
#include "platform/forms/units.h"
#include "platform/handles.h"
#include "platform/pointer_capture.h"
#include "platform/window_calls.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Records the window calls the control makes, in order, and forwards every call to the real layer.
class WindowCallLog final : public win32::Api
{
public:
    WindowCallLog() { win32::setApi(this); }
    ~WindowCallLog() override { win32::setApi(nullptr); }

    QStringList calls;
    std::vector<win32::WINDOWPLACEMENT> placementsSet;
    // Scripts: the screen size GetSystemMetrics reports, the placement GetWindowPlacement fills in
    // (it must see the length set first) and the device values.
    std::optional<QSize> screen;
    std::optional<win32::WINDOWPLACEMENT> placementRead;
    std::optional<std::array<int, 2>> deviceSize;

    QStringList only(const QStringList& names) const
    {
        QStringList result;
        for (const QString& call : calls) {
            if (names.contains(call.section(QLatin1Char('('), 0, 0))) {
                result.append(call);
            }
        }
        return result;
    }

    int WSAStartup(std::uint16_t v, win32::WSADATA* d) override { return real().WSAStartup(v, d); }
    win32::SOCKET socket(int af, int type, int protocol) override
    {
        return real().socket(af, type, protocol);
    }
    int connect(win32::SOCKET s, const win32::sockaddr* name, int len) override
    {
        return real().connect(s, name, len);
    }
    int WSAAsyncSelect(win32::SOCKET s, win32::HWND w, win32::UINT m, win32::LONG e) override
    {
        return real().WSAAsyncSelect(s, w, m, e);
    }
    int recv(win32::SOCKET s, char* buf, int len, int flags) override
    {
        return real().recv(s, buf, len, flags);
    }
    int send(win32::SOCKET s, const char* buf, int len, int flags) override
    {
        return real().send(s, buf, len, flags);
    }
    int closesocket(win32::SOCKET s) override { return real().closesocket(s); }
    int getsockname(win32::SOCKET s, win32::sockaddr* name, int* namelen) override
    {
        return real().getsockname(s, name, namelen);
    }
    const win32::HOSTENT* gethostbyname(const char* name) override
    {
        return real().gethostbyname(name);
    }
    win32::HANDLE WSAAsyncGetAddrInfo(win32::HWND w, win32::UINT m, const char* node, const char* service,
                                      const win32::ADDRINFOA* hints, char* buf, int buflen) override
    {
        return real().WSAAsyncGetAddrInfo(w, m, node, service, hints, buf, buflen);
    }
    std::uint32_t inet_addr(const char* cp) override { return real().inet_addr(cp); }
    int InetPtonA(int family, const char* text, void* address) override
    {
        return real().InetPtonA(family, text, address);
    }
    const char* InetNtopA(int family, const void* address, char* text, std::size_t size) override
    {
        return real().InetNtopA(family, address, text, size);
    }
    std::uint16_t htons(std::uint16_t v) override { return real().htons(v); }
    int WSAGetLastError() override { return real().WSAGetLastError(); }
    win32::HWND CreateWindowExA(win32::DWORD ex, const char* cls, const char* name,
                                win32::DWORD style, int x, int y, int w, int h, win32::HWND parent,
                                win32::HMENU menu, win32::HINSTANCE inst, void* param) override
    {
        return real().CreateWindowExA(ex, cls, name, style, x, y, w, h, parent, menu, inst, param);
    }
    win32::WNDPROC SetWindowLongA(win32::HWND w, int i, win32::WNDPROC p) override
    {
        return real().SetWindowLongA(w, i, p);
    }
    win32::LONG_PTR SetWindowLongPtrA(win32::HWND w, int i, win32::LONG_PTR v) override
    {
        return real().SetWindowLongPtrA(w, i, v);
    }
    win32::LONG_PTR GetWindowLongPtrA(win32::HWND w, int i) override { return real().GetWindowLongPtrA(w, i); }
    win32::BOOL DestroyWindow(win32::HWND w) override { return real().DestroyWindow(w); }
    win32::UINT RegisterWindowMessageA(const char* s) override
    {
        return real().RegisterWindowMessageA(s);
    }
    win32::BOOL PostMessageA(win32::HWND w, win32::UINT m, win32::WPARAM wp,
                             win32::LPARAM lp) override
    {
        return real().PostMessageA(w, m, wp, lp);
    }
    void Sleep(win32::DWORD ms) override { real().Sleep(ms); }
    int MsgBox(const QString& prompt, int buttons, const QString& title) override
    {
        return real().MsgBox(prompt, buttons, title);
    }
    void DoEvents() override { real().DoEvents(); }
    win32::HWND SetCapture(win32::HWND w) override
    {
        record(QStringLiteral("SetCapture(%1)").arg(w));
        return real().SetCapture(w);
    }

    win32::LRESULT SendMessageA(win32::HWND w, win32::UINT m, win32::WPARAM wp,
                                win32::LPARAM lp) override
    {
        record(QStringLiteral("SendMessageA(%1,%2,%3,%4)").arg(w).arg(m).arg(wp).arg(lp));
        return real().SendMessageA(w, m, wp, lp);
    }
    win32::BOOL ReleaseCapture() override
    {
        record(QStringLiteral("ReleaseCapture()"));
        return real().ReleaseCapture();
    }
    win32::BOOL SystemParametersInfoA(win32::UINT a, win32::UINT p, void* pv,
                                      win32::UINT f) override
    {
        record(QStringLiteral("SystemParametersInfoA(%1,%2,%3,%4)")
                   .arg(a)
                   .arg(p)
                   .arg(pv == nullptr ? QStringLiteral("null") : QStringLiteral("ptr"))
                   .arg(f));
        return real().SystemParametersInfoA(a, p, pv, f);
    }
    win32::BOOL SetWindowPos(win32::HWND w, win32::HWND after, int x, int y, int cx, int cy,
                             win32::UINT f) override
    {
        record(QStringLiteral("SetWindowPos(%1,%2,%3,%4,%5,%6,%7)")
                   .arg(w)
                   .arg(after)
                   .arg(x)
                   .arg(y)
                   .arg(cx)
                   .arg(cy)
                   .arg(f));
        return real().SetWindowPos(w, after, x, y, cx, cy, f);
    }
    win32::BOOL GetWindowPlacement(win32::HWND w, win32::WINDOWPLACEMENT* p) override
    {
        record(QStringLiteral("GetWindowPlacement(%1,length %2)").arg(w).arg(p->length));
        if (placementRead) {
            *p = *placementRead;
            return win32::TRUE;
        }
        return real().GetWindowPlacement(w, p);
    }
    win32::BOOL SetWindowPlacement(win32::HWND w, const win32::WINDOWPLACEMENT* p) override
    {
        record(QStringLiteral("SetWindowPlacement(%1)").arg(w));
        placementsSet.push_back(*p);
        return real().SetWindowPlacement(w, p);
    }
    int GetSystemMetrics(int i) override
    {
        record(QStringLiteral("GetSystemMetrics(%1)").arg(i));
        if (screen) {
            return i == win32::SM_CXSCREEN ? screen->width() : screen->height();
        }
        return real().GetSystemMetrics(i);
    }
    int GetDeviceCaps(win32::HDC hdc, int i) override
    {
        record(QStringLiteral("GetDeviceCaps(%1,%2)").arg(hdc).arg(i));
        if (deviceSize) {
            return i == win32::HORZRES ? (*deviceSize)[0] : (*deviceSize)[1];
        }
        return real().GetDeviceCaps(hdc, i);
    }

private:
    static win32::Api& real() { return win32::realApi(); }
    void record(const QString& line) { calls.append(line); }
};

struct Place {
    float left;
    float top;
    bool operator==(const Place&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Place& p)
{
    return out << "(" << p.left << ", " << p.top << ")";
}

Place placeOf(const forms::Control* c)
{
    return {c->Left(), c->Top()};
}

using Rect = std::array<int, 4>; // left, top, right, bottom

Rect rectOf(const win32::WINDOWPLACEMENT& p)
{
    const win32::RECT& r = p.rcNormalPosition;
    return {r.left, r.top, r.right, r.bottom};
}

constexpr float kComposeWidth = 5840; // the width the compose window gives its title bar

// A frameless form holding one title bar built from a stored layout, shown offscreen.
class TitleBarTest : public ::testing::Test
{
public:
    void build(forms::PropertyBag bag = {}, float width = kComposeWidth, float height = 390)
    {
        form = std::make_unique<forms::Form>();
        form->Move(0, 0, 5850, 5655);
        bar = new FormControl(form.get());
        bar->buildFromLayout(bag);
        bar->Move(0, 0, width, height);
    }

    void show()
    {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->windowHandle()));
    }

    template <typename T>
    T* part(const char* name) const
    {
        T* found = bar->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    forms::Image* image(const char* name) const { return part<forms::Image>(name); }
    forms::Label* label(const char* name) const { return part<forms::Label>(name); }

    QPoint centreOf(QWidget* w) const { return w->mapTo(form.get(), w->rect().center()); }

    void press(QWidget* w, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(form->windowHandle(), button, {}, centreOf(w));
    }
    void releaseAt(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(form->windowHandle(), button, {}, at);
    }
    void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint at = centreOf(w);
        QTest::mousePress(form->windowHandle(), button, {}, at);
        releaseAt(at, button);
    }

    std::unique_ptr<forms::Form> form;
    FormControl* bar = nullptr;
};

// --- Pictures -----------------------------------------------------------------------------------

TEST(TitleBarGlyphs, LoadFromResourcesAtTheirPixelSizesAndOpaque)
{
    struct Case {
        const char* path;
        QSize size;
    };
    const Case cases[] = {
        {":/glyphs/cross.gif", {15, 14}},
        {":/glyphs/minimize.gif", {15, 14}},
        {":/glyphs/alwaysontop.gif", {11, 9}},
        {":/glyphs/rightarrow.gif", {9, 7}},
    };
    for (const Case& c : cases) {
        const QImage picture(QString::fromLatin1(c.path));
        ASSERT_FALSE(picture.isNull()) << c.path;
        EXPECT_EQ(picture.size(), c.size) << c.path;
        EXPECT_FALSE(picture.hasAlphaChannel()) << c.path;
        // A light mark on the bar's blue: not one flat colour.
        bool marked = false;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                marked = marked || picture.pixel(x, y) == qRgb(255, 255, 255);
            }
        }
        EXPECT_EQ(picture.pixel(0, 0), qRgb(0x60, 0x60, 0xF0)) << c.path;
        EXPECT_TRUE(marked) << c.path;
    }
}

TEST_F(TitleBarTest, ImagesTakeTheirPicturesNaturalSizeInTwips)
{
    build();
    struct Case {
        const char* name;
        float width;
        float height;
    };
    for (const Case& c : {Case{"imgCross", 225, 210}, Case{"imgMinimize", 225, 210},
                          Case{"imgAlwaysOnTop", 165, 135}, Case{"imgRightArrow", 135, 105}}) {
        EXPECT_EQ(image(c.name)->Width(), c.width) << c.name;
        EXPECT_EQ(image(c.name)->Height(), c.height) << c.name;
    }
}

TEST_F(TitleBarTest, DrawsABlueBarWithAMarginAndTheGlyphsInFront)
{
    build({{"caption", "Quillpost v1.0 By Tamberlyn"}, {"systray_button", true}});
    show();
    const QImage shot = bar->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(1, 1)), QColor(0, 0, 0)) << "black margin";
    EXPECT_EQ(QColor(shot.pixel(5, 20)), QColor(0x60, 0x60, 0xF0)) << "the bar";
    // The cross glyph lies over the bar: its picture's pixels show at its place.
    const QImage cross(QStringLiteral(":/glyphs/cross.gif"));
    const QPoint at = image("imgCross")->geometry().topLeft();
    for (const QPoint p : {QPoint(3, 1), QPoint(7, 6), QPoint(0, 0)}) {
        EXPECT_EQ(QColor(shot.pixel(at + p)), QColor(cross.pixel(p))) << p.x() << "," << p.y();
    }
    // Somewhere in the caption's box the white text is drawn.
    const QRect caption = label("lblCaption")->geometry();
    bool white = false;
    for (int y = caption.top(); y <= caption.bottom() && !white; ++y) {
        for (int x = caption.left(); x <= caption.right() && !white; ++x) {
            white = QColor(shot.pixel(x, y)) == QColor(255, 255, 255);
        }
    }
    EXPECT_TRUE(white);
}

// --- Layout -------------------------------------------------------------------------------------

TEST_F(TitleBarTest, LayoutFollowsTheWidthAndCentresTheCaptionByItsRealSize)
{
    struct Case {
        float width;
        const char* caption;
    };
    for (const Case& c : {Case{5840, "Quillpost v1.0 By Tamberlyn"}, Case{4670, "About Quillpost"},
                          Case{6390, "Sample form control by TAMBERLYN"}, Case{2000, "A"}}) {
        build({{"caption", c.caption}, {"systray_button", true}}, c.width, 915);
        const float w = c.width;
        EXPECT_EQ(bar->Height(), 390) << w;
        forms::Label* bar_ = label("TitleBar");
        EXPECT_EQ(placeOf(bar_), (Place{45, 45})) << w;
        EXPECT_EQ(bar_->Width(), w - 90);
        EXPECT_EQ(bar_->Height(), 300);
        EXPECT_EQ(placeOf(image("imgCross")), (Place{w - 350, 90}));
        EXPECT_EQ(placeOf(image("imgMinimize")), (Place{w - 580, 90}));
        EXPECT_EQ(placeOf(image("imgAlwaysOnTop")), (Place{150, 120}));
        EXPECT_EQ(placeOf(image("imgRightArrow")), (Place{450, 130}));

        forms::Label* caption = label("lblCaption");
        EXPECT_EQ(caption->Caption(), QString::fromLatin1(c.caption));
        // The label's own automatic size, whatever the font resolves to here.
        const float lw = caption->Width();
        const float lh = caption->Height();
        EXPECT_GT(lw, 0);
        EXPECT_EQ(caption->Left(), float((double(w - 90) - lw) / 2)) << c.caption;
        EXPECT_EQ(caption->Top(), float(((300.0 - lh) + 90) / 2 - 7)) << c.caption;
    }
}

TEST_F(TitleBarTest, HeldAt390WhateverHeightTheHostGives)
{
    build();
    for (const float height : {915.0f, 390.0f, 100.0f, 0.0f, 2000.0f}) {
        bar->setHeight(height);
        EXPECT_EQ(bar->Height(), 390) << height;
    }
    // Only the width moves things: a new width lays the bar out again.
    bar->setWidth(3000);
    EXPECT_EQ(bar->Height(), 390);
    EXPECT_EQ(placeOf(image("imgCross")), (Place{3000 - 350, 90}));
}

TEST_F(TitleBarTest, CaptionSetterCentresAtOnceButStoredCaptionWaitsForResize)
{
    build({{"caption", "About Quillpost"}});
    forms::Label* caption = label("lblCaption");
    const float barWidth = kComposeWidth - 90;

    bar->setCaption(QStringLiteral("A much longer caption for the title bar"));
    EXPECT_EQ(caption->Caption(), QStringLiteral("A much longer caption for the title bar"));
    EXPECT_EQ(caption->Left(), float((double(barWidth) - caption->Width()) / 2));

    // Reading a stored layout shows the new text where the old one was centred.
    auto other = std::make_unique<FormControl>(form.get());
    other->Move(0, 0, kComposeWidth, 390);
    forms::Label* otherCaption = other->findChild<forms::Label*>(QStringLiteral("lblCaption"));
    const Place before = placeOf(otherCaption);
    forms::PropertyBag bag{{"caption", "Quillpost v1.0 By Tamberlyn"}};
    other->buildFromLayout(bag);
    EXPECT_EQ(otherCaption->Caption(), QStringLiteral("Quillpost v1.0 By Tamberlyn"));
    EXPECT_EQ(placeOf(otherCaption), before);
    other->setWidth(kComposeWidth - 10);
    EXPECT_EQ(otherCaption->Left(),
              float((double(kComposeWidth - 100) - otherCaption->Width()) / 2));
}

// --- Stored properties --------------------------------------------------------------------------

TEST_F(TitleBarTest, StoredPropertiesAreReadWithoutRegardToCase)
{
    struct Case {
        const char* what;
        forms::PropertyBag bag;
        QString caption;
        std::int16_t systray, onTop, minimize;
    };
    const QString byDefault = QStringLiteral("Sample form control by TAMBERLYN");
    const Case cases[] = {
        {"nothing stored", {}, byDefault, 0, -1, -1},
        {"compose window",
         {{"caption", "Quillpost v1.0 By Tamberlyn"}, {"minimize_button", false}},
         QStringLiteral("Quillpost v1.0 By Tamberlyn"),
         0,
         -1,
         0},
        {"about window",
         {{"caption", "About Quillpost"},
          {"alwaysontop_button", false},
          {"minimize_button", false}},
         QStringLiteral("About Quillpost"),
         0,
         0,
         0},
        {"numbers and capitals",
         {{"SYSTRAY_BUTTON", -1}, {"Minimize_Button", 0}},
         byDefault,
         -1,
         -1,
         0},
    };
    for (const Case& c : cases) {
        build(c.bag);
        show();
        EXPECT_EQ(bar->Caption(), c.caption) << c.what;
        EXPECT_EQ(label("lblCaption")->Caption(), c.caption) << c.what;
        EXPECT_EQ(bar->Systray_Button(), c.systray) << c.what;
        EXPECT_EQ(bar->AlwaysOnTop_Button(), c.onTop) << c.what;
        EXPECT_EQ(bar->Minimize_Button(), c.minimize) << c.what;
        EXPECT_EQ(image("imgRightArrow")->Visible(), c.systray != 0) << c.what;
        EXPECT_EQ(image("imgAlwaysOnTop")->Visible(), c.onTop != 0) << c.what;
        EXPECT_EQ(image("imgMinimize")->Visible(), c.minimize != 0) << c.what;
        EXPECT_TRUE(image("imgCross")->Visible()) << c.what;
    }
}

TEST_F(TitleBarTest, WritesOnlyWhatDiffersFromTheDefaultsInOrder)
{
    build();
    forms::PropertyBag untouched;
    bar->saveLayout(untouched);
    EXPECT_EQ(untouched.count(), 0);

    bar->setMinimize_Button(forms::False);
    bar->setSystray_Button(forms::True);
    bar->setCaption(QStringLiteral("About Quillpost"));
    forms::PropertyBag saved;
    bar->saveLayout(saved);
    EXPECT_EQ(saved.names(), QStringList({"Caption", "Systray_Button", "Minimize_Button"}));
    EXPECT_EQ(saved.value("caption").toString(), QStringLiteral("About Quillpost"));
    EXPECT_EQ(saved.value("systray_button").toInt(), -1);
    EXPECT_EQ(saved.value("minimize_button").toInt(), 0);

    // What was written reads back the same.
    FormControl copy(form.get());
    copy.buildFromLayout(saved);
    EXPECT_EQ(copy.Caption(), QStringLiteral("About Quillpost"));
    EXPECT_EQ(copy.Systray_Button(), forms::True);
    EXPECT_EQ(copy.AlwaysOnTop_Button(), forms::True);
    EXPECT_EQ(copy.Minimize_Button(), forms::False);
}

// Each setter stores the value and tells the host before the constituent shows it.
TEST_F(TitleBarTest, SettersNotifyTheHostBetweenStoringAndShowing)
{
    build();
    show();
    struct Seen {
        QString name;
        bool stored;
        bool shown;
    };
    std::vector<Seen> seen;
    std::function<bool()> stored;
    std::function<bool()> shown;
    QObject::connect(bar, &forms::UserControl::propertyChanged, [&](const QString& name) {
        seen.push_back({name, stored(), shown()});
    });

    stored = [&] { return bar->Caption() == QStringLiteral("New"); };
    shown = [&] { return label("lblCaption")->Caption() == QStringLiteral("New"); };
    bar->setCaption(QStringLiteral("New"));
    stored = [&] { return bar->Systray_Button() == forms::True; };
    shown = [&] { return image("imgRightArrow")->Visible(); };
    bar->setSystray_Button(forms::True);
    stored = [&] { return bar->AlwaysOnTop_Button() == forms::False; };
    shown = [&] { return !image("imgAlwaysOnTop")->Visible(); };
    bar->setAlwaysOnTop_Button(forms::False);
    stored = [&] { return bar->Minimize_Button() == forms::False; };
    shown = [&] { return !image("imgMinimize")->Visible(); };
    bar->setMinimize_Button(forms::False);

    ASSERT_EQ(seen.size(), 4u);
    const char* names[] = {"Caption", "Systray_Button", "AlwaysOnTop_Button", "Minimize_Button"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].name, QString::fromLatin1(names[i]));
        EXPECT_TRUE(seen[i].stored) << names[i];
        EXPECT_FALSE(seen[i].shown) << names[i];
    }
    EXPECT_TRUE(image("imgRightArrow")->Visible());
    EXPECT_FALSE(image("imgAlwaysOnTop")->Visible());
}

// --- Image buttons ------------------------------------------------------------------------------

TEST_F(TitleBarTest, EventsAreNumberedInDeclarationOrder)
{
    build();
    EXPECT_EQ(bar->eventNames(), QStringList({"FormClose", "FormShowInTray", "FormMinimize"}));
}

struct ImageButtonCase {
    const char* image;
    const char* event;
    Place pressed; // relative: x counted from the right edge when fromRight
    Place rest;
    bool fromRight;
    bool raisedAfterMovingBack;
};

const ImageButtonCase kImageButtons[] = {
    {"imgCross", "FormClose", {300, 120}, {350, 90}, true, true},
    {"imgMinimize", "FormMinimize", {530, 120}, {580, 90}, true, true},
    {"imgRightArrow", "FormShowInTray", {490, 190}, {450, 130}, false, false},
};

Place resolve(Place p, bool fromRight, float width)
{
    return fromRight ? Place{width - p.left, p.top} : p;
}

// Connects all three events; each records its name and where the image was at that moment.
struct EventLog {
    struct Entry {
        QString event;
        Place imageAt;
    };
    std::vector<Entry> entries;

    void watch(FormControl* bar, forms::Image* img)
    {
        const auto note = [this, img](const char* name) {
            return [this, img, name] {
                entries.push_back({QString::fromLatin1(name), placeOf(img)});
            };
        };
        QObject::connect(bar, &FormControl::FormClose, bar, note("FormClose"));
        QObject::connect(bar, &FormControl::FormShowInTray, bar, note("FormShowInTray"));
        QObject::connect(bar, &FormControl::FormMinimize, bar, note("FormMinimize"));
    }
};

TEST_F(TitleBarTest, ImageButtonPressLooksPressedAndReleaseRaisesItsEvent)
{
    for (const ImageButtonCase& c : kImageButtons) {
        build({{"systray_button", true}});
        show();
        WindowCallLog calls;
        forms::Image* img = image(c.image);
        EventLog log;
        log.watch(bar, img);
        const Place pressed = resolve(c.pressed, c.fromRight, kComposeWidth);
        const Place rest = resolve(c.rest, c.fromRight, kComposeWidth);

        const QPoint at = centreOf(img);
        press(img);
        EXPECT_EQ(placeOf(img), pressed) << c.image;
        EXPECT_TRUE(log.entries.empty()) << c.image;
        releaseAt(at);
        ASSERT_EQ(log.entries.size(), 1u) << c.image;
        EXPECT_EQ(log.entries[0].event, QString::fromLatin1(c.event));
        EXPECT_EQ(log.entries[0].imageAt, c.raisedAfterMovingBack ? rest : pressed) << c.image;
        EXPECT_EQ(placeOf(img), rest) << c.image;
        // The image lies in front of the bar: pressing it moves no window.
        EXPECT_TRUE(calls.only({"SendMessageA"}).isEmpty()) << c.image;
    }
}

TEST_F(TitleBarTest, RightButtonOnAnImageButtonDoesNothing)
{
    for (const ImageButtonCase& c : kImageButtons) {
        build({{"systray_button", true}});
        show();
        forms::Image* img = image(c.image);
        EventLog log;
        log.watch(bar, img);
        const Place rest = placeOf(img);
        const QPoint at = centreOf(img);
        QTest::mousePress(form->windowHandle(), Qt::RightButton, {}, at);
        EXPECT_EQ(placeOf(img), rest) << c.image;
        releaseAt(at, Qt::RightButton);
        EXPECT_EQ(placeOf(img), rest) << c.image;
        EXPECT_TRUE(log.entries.empty()) << c.image;
    }
}

// The release is not checked against the pointer's place: a press on the image ends in its event
// wherever the button comes up. A release over the image after a press elsewhere raises nothing.
TEST_F(TitleBarTest, ImageButtonEventFollowsItsOwnPressNotThePlaceOfRelease)
{
    for (const ImageButtonCase& c : kImageButtons) {
        build({{"systray_button", true}});
        show();
        forms::Image* img = image(c.image);
        EventLog log;
        log.watch(bar, img);
        const Place rest = resolve(c.rest, c.fromRight, kComposeWidth);

        press(img);
        const QPoint outside(centreOf(img).x(), 200);
        QTest::mouseMove(form->windowHandle(), outside);
        releaseAt(outside);
        ASSERT_EQ(log.entries.size(), 1u) << c.image;
        EXPECT_EQ(placeOf(img), rest) << c.image;

        // Pressed on the black margin at the top edge, released over the image.
        const QPoint margin(centreOf(img).x(), 1);
        QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, margin);
        QTest::mouseMove(form->windowHandle(), centreOf(img));
        releaseAt(centreOf(img));
        EXPECT_EQ(log.entries.size(), 1u) << c.image;
        EXPECT_EQ(placeOf(img), rest) << c.image;
    }
}

// --- Moving the window --------------------------------------------------------------------------

TEST_F(TitleBarTest, PressOnTheBarOrCaptionHandsTheMoveToTheWindowSystem)
{
    struct Case {
        const char* target;
        Qt::MouseButton button;
        bool moves;
    };
    const Case cases[] = {
        {"TitleBar", Qt::LeftButton, true},     {"TitleBar", Qt::RightButton, true},
        {"TitleBar", Qt::MiddleButton, true},   {"lblCaption", Qt::LeftButton, true},
        {"lblCaption", Qt::MiddleButton, true}, {"lblCaption", Qt::RightButton, false},
    };
    for (const Case& c : cases) {
        build({{"caption", "Quillpost v1.0 By Tamberlyn"}});
        show();
        WindowCallLog calls;
        forms::Label* target = label(c.target);
        // A point of the bar that no image or caption covers.
        const QPoint at = std::string(c.target) == "TitleBar" ? QPoint(5, 20) : centreOf(target);
        QTest::mousePress(form->windowHandle(), c.button, {}, at);
        const QStringList expected = c.moves
            ? QStringList({"ReleaseCapture()", "SystemParametersInfoA(37,1,null,2)",
                           QStringLiteral("SendMessageA(%1,161,2,0)").arg(form->hWnd())})
            : QStringList();
        EXPECT_EQ(calls.only({"ReleaseCapture", "SystemParametersInfoA", "SendMessageA"}), expected)
            << c.target << " button " << c.button;
        releaseAt(at, c.button);
    }
}

TEST_F(TitleBarTest, DragSwitchesFullWindowDragOnAndMovesTheWindow)
{
    build({{"caption", "Quillpost v1.0 By Tamberlyn"}});
    show();
    win32::SystemParametersInfoA(win32::SPI_SETDRAGFULLWINDOWS, 0, nullptr, win32::SPIF_SENDCHANGE);
    ASSERT_FALSE(win32::dragFullWindows());

    const QPoint start = form->pos();
    const QPoint at = centreOf(label("lblCaption"));
    QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(win32::dragFullWindows());
    if (!win32::isFollowingPointer()) {
        releaseAt(at);
        GTEST_SKIP() << "the window layer moves windows without following the pointer here";
    }
    QTest::mouseMove(form->windowHandle(), at + QPoint(40, 30));
    EXPECT_EQ(form->pos(), start + QPoint(40, 30));
    // The window went with the pointer, which is over the same point of it again.
    releaseAt(at);
    EXPECT_EQ(form->pos(), start + QPoint(40, 30));
    EXPECT_FALSE(win32::isFollowingPointer());
    EXPECT_TRUE(win32::dragFullWindows()) << "the setting stays on after the move";
}

// A flat field elsewhere on the window takes the capture on hover, with no button held. A press on
// the bar still reaches the bar: the capture ends and the window moves; an image still raises its
// event.
TEST_F(TitleBarTest, CaptureHeldByAnotherControlDoesNotStopTheBar)
{
    build({{"caption", "Quillpost v1.0 By Tamberlyn"}});
    auto* field = new forms::Control(form.get());
    field->Move(600, 1500, 3000, 300);
    show();
    WindowCallLog calls;
    int closes = 0;
    QObject::connect(bar, &FormControl::FormClose, [&] { ++closes; });

    const win32::HWND fieldHandle = win32::handleOf(field);
    win32::SetCapture(fieldHandle);
    ASSERT_EQ(win32::captureHolder(), fieldHandle);
    press(label("lblCaption"));
    EXPECT_EQ(calls.only({"SendMessageA"}).size(), 1);
    EXPECT_EQ(win32::captureHolder(), 0);
    releaseAt(centreOf(label("lblCaption")));

    win32::SetCapture(fieldHandle);
    ASSERT_EQ(win32::captureHolder(), fieldHandle);
    click(image("imgCross"));
    EXPECT_EQ(closes, 1);
}

// --- Always on top ------------------------------------------------------------------------------

TEST_F(TitleBarTest, AlwaysOnTopTogglesTheWindowAndThePinTwice)
{
    struct Case {
        const char* how;
        std::function<void(TitleBarTest&)> toggle;
    };
    const Case cases[] = {
        {"left release", [](TitleBarTest& t) { t.click(t.image("imgAlwaysOnTop")); }},
        {"right release",
         [](TitleBarTest& t) { t.click(t.image("imgAlwaysOnTop"), Qt::RightButton); }},
        {"method", [](TitleBarTest& t) { t.bar->AlwaysOnTop(); }},
    };
    for (const Case& c : cases) {
        build();
        show();
        WindowCallLog calls;
        forms::Image* pin = image("imgAlwaysOnTop");
        const win32::HWND owner = form->hWnd();

        c.toggle(*this);
        EXPECT_EQ(placeOf(pin), (Place{190, 160})) << c.how;
        EXPECT_TRUE(win32::isTopmost(owner)) << c.how;
        c.toggle(*this);
        EXPECT_EQ(placeOf(pin), (Place{150, 120})) << c.how;
        EXPECT_FALSE(win32::isTopmost(owner)) << c.how;
        EXPECT_EQ(calls.only({"SetWindowPos"}),
                  QStringList({QStringLiteral("SetWindowPos(%1,-1,0,0,0,0,3)").arg(owner),
                               QStringLiteral("SetWindowPos(%1,-2,0,0,0,0,3)").arg(owner)}))
            << c.how;
        // The pin has no press of its own and lies in front of the bar.
        EXPECT_TRUE(calls.only({"SendMessageA"}).isEmpty()) << c.how;
    }
}

TEST_F(TitleBarTest, PressOnThePinDoesNotMoveIt)
{
    build();
    show();
    forms::Image* pin = image("imgAlwaysOnTop");
    press(pin);
    EXPECT_EQ(placeOf(pin), (Place{150, 120}));
    releaseAt(centreOf(pin));
    EXPECT_EQ(placeOf(pin), (Place{190, 160}));
}

TEST_F(TitleBarTest, LayoutRestsThePinButKeepsTheTopmostState)
{
    build();
    show();
    WindowCallLog calls;
    forms::Image* pin = image("imgAlwaysOnTop");
    bar->AlwaysOnTop();
    ASSERT_EQ(placeOf(pin), (Place{190, 160}));
    bar->setCaption(QStringLiteral("Moved"));
    EXPECT_EQ(placeOf(pin), (Place{150, 120}));
    EXPECT_TRUE(win32::isTopmost(form->hWnd()));
    bar->AlwaysOnTop();
    EXPECT_EQ(placeOf(pin), (Place{150, 120}));
    EXPECT_FALSE(win32::isTopmost(form->hWnd()));
    EXPECT_EQ(calls.only({"SetWindowPos"}).value(1),
              QStringLiteral("SetWindowPos(%1,-2,0,0,0,0,3)").arg(form->hWnd()));
}

// --- Open animation -----------------------------------------------------------------------------

class AnimateTest : public TitleBarTest
{
protected:
    void SetUp() override
    {
        build();
        calls.screen = QSize(1024, 768);
        timer = part<forms::Timer>("tmrAnimate");
    }

    // Runs ticks by hand until the timer stops; returns how many there were.
    int runToEnd(int limit = 1000)
    {
        int ticks = 0;
        while (timer->Enabled() && ticks < limit) {
            emit timer->Tick();
            ++ticks;
        }
        return ticks;
    }

    Rect lastRect() const { return rectOf(calls.placementsSet.back()); }

    WindowCallLog calls;
    forms::Timer* timer = nullptr;
};

TEST_F(AnimateTest, TimerIsIdleAtCreationWithAFiveMillisecondInterval)
{
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 5);
}

TEST_F(AnimateTest, ComposeWindowSizeOnA1024By768Screen)
{
    win32::WINDOWPLACEMENT reported{};
    reported.length = 44;
    reported.flags = 2;
    reported.showCmd = win32::SW_SHOWNORMAL;
    reported.ptMinPosition = {-1, -1};
    reported.ptMaxPosition = {7, 9};
    reported.rcNormalPosition = {1, 2, 3, 4};
    calls.placementsSet.clear();
    calls.placementRead = reported;
    const win32::HWND owner = form->hWnd();

    const std::int16_t width = 5850;
    const std::int16_t height = 5655;
    bar->AnimateForm(width, height);
    EXPECT_EQ(calls.calls,
              QStringList({"GetSystemMetrics(0)", "GetSystemMetrics(1)",
                           QStringLiteral("SetWindowPlacement(%1)").arg(owner)}));
    ASSERT_EQ(calls.placementsSet.size(), 1u);
    const win32::WINDOWPLACEMENT& first = calls.placementsSet[0];
    EXPECT_EQ(first.length, 44u);
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(first.showCmd, win32::SW_HIDE);
    EXPECT_EQ(first.ptMinPosition.x | first.ptMinPosition.y | first.ptMaxPosition.x
                  | first.ptMaxPosition.y,
              0);
    EXPECT_EQ(rectOf(first), (Rect{512, 384, 512, 384}));
    EXPECT_TRUE(timer->Enabled());

    calls.calls.clear();
    std::vector<Rect> steps;
    while (timer->Enabled() && steps.size() < 100) {
        emit timer->Tick();
        steps.push_back(lastRect());
        const win32::WINDOWPLACEMENT& set = calls.placementsSet.back();
        // What the window reported is handed back, with the step's rectangle.
        EXPECT_EQ(set.showCmd, win32::SW_SHOWNORMAL);
        EXPECT_EQ(set.flags, 2u);
        EXPECT_EQ(set.ptMinPosition.x, -1);
        EXPECT_EQ(set.ptMaxPosition.y, 9);
    }
    ASSERT_EQ(steps.size(), 24u);
    EXPECT_EQ(steps[0], (Rect{504, 376, 520, 392}));
    EXPECT_EQ(steps[1], (Rect{496, 369, 528, 399}));
    EXPECT_EQ(steps[22], (Rect{328, 206, 696, 562}));
    EXPECT_EQ(steps[23], (Rect{317, 196, 707, 572}));
    EXPECT_EQ(calls.calls.mid(0, 2),
              QStringList({QStringLiteral("GetWindowPlacement(%1,length 44)").arg(owner),
                           QStringLiteral("SetWindowPlacement(%1)").arg(owner)}));
    EXPECT_EQ(width, 5850);
    EXPECT_EQ(height, 5655);
}

TEST_F(AnimateTest, FinalSizeAndNumberOfSteps)
{
    struct Case {
        std::int16_t width;
        std::int16_t height;
        int steps;
        Rect last;
    };
    const Case cases[] = {
        {6015, 5655, 25, {312, 196, 712, 572}}, // 401 pixels: each edge rounds by itself
        {6045, 5655, 25, {310, 196, 714, 572}}, // 403 pixels
        {8, 150, 1, {512, 379, 512, 389}}, // 1 pixel
        {472, 150, 1, {496, 379, 528, 389}}, // 31 pixels
        {473, 150, 2, {496, 379, 528, 389}}, // 32 pixels
        {5850, 0, 24, {317, 384, 707, 384}}, // no height: flat, still the final rectangle
    };
    for (const Case& c : cases) {
        calls.placementsSet.clear();
        bar->AnimateForm(c.width, c.height);
        EXPECT_EQ(runToEnd(), c.steps) << c.width << "x" << c.height;
        EXPECT_EQ(lastRect(), c.last) << c.width << "x" << c.height;
    }
}

TEST_F(AnimateTest, ACallWhileRunningCollapsesAgainButKeepsCounting)
{
    bar->AnimateForm(5850, 5655);
    for (int i = 0; i < 5; ++i) {
        emit timer->Tick();
    }
    EXPECT_EQ(lastRect(), (Rect{472, 345, 552, 423}));
    bar->AnimateForm(5850, 5655);
    EXPECT_EQ(lastRect(), (Rect{512, 384, 512, 384}));
    emit timer->Tick();
    EXPECT_EQ(lastRect(), (Rect{464, 338, 560, 430})) << "step 6, not step 1";
    EXPECT_EQ(runToEnd(), 18);

    // A finished animation starts its count afresh.
    bar->AnimateForm(5850, 5655);
    emit timer->Tick();
    EXPECT_EQ(lastRect(), (Rect{504, 376, 520, 392}));
}

TEST_F(AnimateTest, RunsOnItsTimerToTheFinalPlacement)
{
    show();
    bar->AnimateForm(5850, 5655);
    QElapsedTimer waited;
    waited.start();
    while (timer->Enabled() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_FALSE(timer->Enabled());
    EXPECT_EQ(calls.placementsSet.size(), 25u);
    EXPECT_EQ(lastRect(), (Rect{317, 196, 707, 572}));
    // The real layer placed the window where the last step put it.
    win32::WINDOWPLACEMENT now{};
    now.length = 44;
    if (win32::realApi().GetWindowPlacement(form->hWnd(), &now) == win32::FALSE) {
        GTEST_SKIP() << "the window layer reports no placement";
    }
    EXPECT_EQ(rectOf(now), (Rect{317, 196, 707, 572}));
}

TEST_F(AnimateTest, VideoCapsReportsTheDeviceSize)
{
    calls.deviceSize = std::array<int, 2>{1280, 1024};
    const win32::HDC hdc = 77;
    win32::LONG x = 0;
    win32::LONG y = 0;
    bar->prcGetVideoCaps(hdc, x, y);
    EXPECT_EQ(x, 1280);
    EXPECT_EQ(y, 1024);
    EXPECT_EQ(calls.calls, QStringList({"GetDeviceCaps(77,8)", "GetDeviceCaps(77,10)"}));
}

TEST(AlwaysOnTopSupport, OnlyWaylandCannotKeepAWindowAbove)
{
    struct Case {
        const char* platform;
        bool can;
    };
    for (const Case& c : {Case{"xcb", true}, Case{"offscreen", true}, Case{"wayland", false},
                          Case{"wayland-egl", false}}) {
        EXPECT_EQ(FormControl::canKeepAbove(QString::fromLatin1(c.platform)), c.can) << c.platform;
    }
    // Here (offscreen) the pin works.
    FormControl bar;
    EXPECT_TRUE(bar.pinButton()->isEnabled());
    EXPECT_EQ(bar.pinButton()->toolTip(), QStringLiteral("Always On Top"));
}

} // namespace
