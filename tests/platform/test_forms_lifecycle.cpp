// Building and ending windows and composite controls: the order of their events.
#include "platform/forms/app.h"
#include "platform/forms/default_instance.h"
#include "platform/forms/form.h"
#include "platform/forms/user_control.h"
#include "platform/handles.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace forms;

namespace {

// Each probe appends its lifecycle steps here, and each test clears it before building anything,
// so an expected sequence holds only what that test set off.
QStringList journal;

// A control that writes its lifecycle into the journal and forces its own height, as the flat
// text field does.
class ProbeControl : public UserControl
{
    Q_OBJECT

public:
    using UserControl::UserControl;

    QString strCaption;
    // Holds the framework's True or False as converted by toTruth; it stays 0 until ReadProperties
    // runs.
    std::int16_t bolFlag = 0;

    // PropertyChanged raises propertyChanged with the property's name; the second test counts
    // exactly one such signal for one call.
    void setCaption(const QString& New_Value)
    {
        strCaption = New_Value;
        PropertyChanged(QStringLiteral("Caption"));
    }
    // The code is passed by reference, so a handler that writes to it changes the caller's
    // variable; the third test sends 65 and gets 13 back.
    void raiseKey(std::int16_t& code) { emit KeyPressed(code); }

signals:
    void Click();
    void KeyPressed(std::int16_t& intKeyAscii);

protected:
    void UserControl_Initialize() override { journal << QStringLiteral("Initialize"); }
    void UserControl_InitProperties() override
    {
        journal << QStringLiteral("InitProperties");
        strCaption = QStringLiteral("probe");
    }
    void UserControl_ReadProperties(PropertyBag& PropBag) override
    {
        journal << QStringLiteral("ReadProperties");
        // The layout in ProbeForm stores "caption" and "FLAG", yet the first test finds "stored"
        // and True, so names are matched without regard to case.
        strCaption = PropBag.ReadProperty(QStringLiteral("Caption"), QStringLiteral("probe")).toString();
        bolFlag = toTruth(PropBag.ReadProperty(QStringLiteral("Flag"), False).toBool());
    }
    // A value equal to the given default is left out of the bag: after setCaption("Other") with
    // the flag still 0, only Caption is saved.
    void UserControl_WriteProperties(PropertyBag& PropBag) override
    {
        PropBag.WriteProperty(QStringLiteral("Caption"), strCaption, QStringLiteral("probe"));
        PropBag.WriteProperty(QStringLiteral("Flag"), bolFlag, False);
    }
    // Setting the height from inside Resize sets off a nested Resize; the journal shows 2895x500
    // and then 2895x330, and the nested pass makes no further change.
    void UserControl_Resize() override
    {
        journal << QStringLiteral("Resize %1x%2").arg(Width()).arg(Height());
        setHeight(330);
    }
};

class ProbeForm : public Form
{
    Q_OBJECT

public:
    // Going through buildFromLayout brings ReadProperties rather than InitProperties, and the
    // control is sized in twips before the form is ever shown.
    ProbeForm()
    {
        setCaption(QStringLiteral("Probe"));
        Move(0, 0, 3000, 1500);
        ctl = new ProbeControl(this);
        PropertyBag layout{{QStringLiteral("caption"), QStringLiteral("stored")},
                           {QStringLiteral("FLAG"), true}};
        ctl->buildFromLayout(layout);
        ctl->Move(0, 0, 2895, 500);
    }

    ProbeControl* ctl = nullptr;
    std::int16_t cancelWith = 0;
    bool endInUnload = false;

protected:
    void Form_Load() override
    {
        journal << QStringLiteral("Load visible=%1").arg(isVisible());
    }
    // Any nonzero Cancel keeps the form loaded. When endInUnload is set, the handler calls
    // App::End and still logs afterwards, which the End test checks.
    void Form_Unload(std::int16_t& Cancel) override
    {
        journal << QStringLiteral("Unload");
        Cancel = cancelWith;
        if (endInUnload) {
            App::End();
            journal << QStringLiteral("after End");
        }
    }
};

} // namespace

// Load logs visible=0, so Load runs while the window is still hidden, after every control has read
// its layout and been resized.
TEST(FormsLifecycle, ControlsReadTheirLayoutAndSizeBeforeTheWindowLoads)
{
    journal.clear();
    auto* form = new ProbeForm;
    EXPECT_FALSE(form->isLoaded());
    form->setVisible(true); // a window not yet loaded loads, then shows
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // Resize comes for the host's size and again from inside Resize when the control sets its
    // own height; the nested pass finds nothing to change.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("Initialize"), QStringLiteral("ReadProperties"),
                                    QStringLiteral("Resize 2895x500"), QStringLiteral("Resize 2895x330"),
                                    QStringLiteral("Load visible=0")}));
    EXPECT_EQ(form->ctl->strCaption, QStringLiteral("stored"));
    EXPECT_EQ(form->ctl->bolFlag, True);
    // Height() is in twips and height() in pixels: 330 twips is 22 pixels at 15 twips per pixel.
    EXPECT_FLOAT_EQ(form->ctl->Height(), 330);
    EXPECT_EQ(form->ctl->height(), 22);
    EXPECT_EQ(form->ctl->ContainerHwnd(), form->hWnd());
    EXPECT_EQ(win32::widgetOf(form->ctl->hWnd()), form->ctl);

    // Shown again: no second Load.
    journal.clear();
    form->Hide();
    form->Show();
    EXPECT_TRUE(journal.isEmpty());
    // The zero-length wait lets the events that Unload posted run before the next test starts.
    form->Unload();
    QTest::qWait(0);
}

// placeNew treats the control as newly placed, so InitProperties runs in place of ReadProperties.
TEST(FormsLifecycle, NewlyPlacedControlGetsInitPropertiesAndWritesOnlyNonDefaults)
{
    journal.clear();
    ProbeControl ctl;
    ctl.placeNew();
    EXPECT_EQ(journal, (QStringList{QStringLiteral("Initialize"), QStringLiteral("InitProperties")}));

    QSignalSpy changed(&ctl, &UserControl::propertyChanged);
    ctl.setCaption(QStringLiteral("Other"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("Caption"));
    PropertyBag saved;
    ctl.saveLayout(saved);
    EXPECT_EQ(saved.names(), QStringList{QStringLiteral("Caption")});
}

TEST(FormsLifecycle, OwnEventsAreNumberedInDeclarationOrderAndByReferenceArgumentsComeBack)
{
    ProbeControl ctl;
    EXPECT_EQ(ctl.eventNames(), (QStringList{QStringLiteral("Click"), QStringLiteral("KeyPressed")}));
    // Events are numbered from 1 in the order their signals are declared: Click is 1 and
    // KeyPressed is 2, and an unknown name gives 0.
    EXPECT_EQ(ctl.eventNumber(QStringLiteral("KeyPressed")), 2);
    EXPECT_EQ(ctl.eventNumber(QStringLiteral("Nothing")), 0);
    QObject::connect(&ctl, &ProbeControl::KeyPressed, [](std::int16_t& code) { code = 13; });
    std::int16_t code = 65;
    ctl.raiseKey(code);
    EXPECT_EQ(code, 13);
}

// The QPointer turns null once the form is deleted, which shows when the deletion actually
// happens.
TEST(FormsLifecycle, UnloadRespectsCancelAndDestroysTheWindowLater)
{
    journal.clear();
    QPointer<ProbeForm> form = new ProbeForm;
    form->Show();
    // A Cancel of -1 keeps the form loaded and on screen.
    form->cancelWith = -1;
    form->Unload();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isUnloaded());

    form->cancelWith = 0;
    form->close(); // a close request from the window system unloads too
    EXPECT_EQ(journal.count(QStringLiteral("Unload")), 2);
    ASSERT_FALSE(form.isNull()); // deleted later, not under its own handler
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->isUnloaded());
    form->Show(); // an unloaded window never comes back
    EXPECT_FALSE(form->isVisible());
    QTest::qWait(0);
    // The form is deleted only once the deferred deletes are delivered, not inside its own close
    // handler.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

// The default instance creates its form on first use; after Unload, exists() turns false and the
// next use builds a new one, so Load is counted twice.
TEST(FormsLifecycle, TheDefaultInstanceComesBackNewAfterUnload)
{
    DefaultInstance<ProbeForm> formProbe;
    EXPECT_FALSE(formProbe.exists());
    journal.clear();
    formProbe->setVisible(true);
    ProbeForm* first = formProbe.get();
    formProbe->setVisible(true); // already open: nothing happens
    EXPECT_EQ(formProbe.get(), first);
    EXPECT_EQ(journal.count(QStringLiteral("Load visible=0")), 1);
    formProbe->Unload();
    EXPECT_FALSE(formProbe.exists());
    formProbe->Show();
    EXPECT_EQ(journal.count(QStringLiteral("Load visible=0")), 2);
    EXPECT_TRUE(formProbe->isVisible());
    formProbe->Unload();
    QTest::qWait(0);
}

TEST(FormsLifecycle, EndClosesEveryWindowAndLeavesTheRunningLoop)
{
    journal.clear();
    QPointer<ProbeForm> main = new ProbeForm;
    QPointer<ProbeForm> other = new ProbeForm;
    main->endInUnload = true;
    main->Show();
    other->Show();
    QEventLoop loop;
    bool timedOut = false;
    // Giving main as the context means the call is dropped if main has been deleted by then.
    QTimer::singleShot(0, main.data(), [&] { main->Unload(); });
    // This timer only guards against a hang: the loop would return 1, whereas End leaves it with
    // 0.
    QTimer::singleShot(5000, &loop, [&] {
        timedOut = true;
        loop.exit(1);
    });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_FALSE(timedOut);
    // The handler goes on after End (C++ cannot stop it), and Unload comes only once: End closes
    // the other window without its Unload.
    EXPECT_EQ(journal.filter(QStringLiteral("Unload")).count(), 1);
    EXPECT_TRUE(journal.contains(QStringLiteral("after End")));
    EXPECT_TRUE(App::isEnding());
    EXPECT_TRUE(main.isNull() || !main->isVisible());
    EXPECT_TRUE(other.isNull() || !other->isVisible());
    EXPECT_TRUE(other.isNull() || other->isUnloaded());

    // reset clears the ending state; the loop that follows checks that exec runs and returns its
    // own code again.
    App::reset();
    EXPECT_FALSE(App::isEnding());
    QEventLoop after; // loops run again
    QTimer::singleShot(0, &after, [&] { after.exit(3); });
    EXPECT_EQ(after.exec(), 3);
}

TEST(FormsLifecycle, FormIsAFramelessWindowCentredOnTheScreen)
{
    Form form;
    // 5850x5655 twips at 15 twips per pixel is 390x377 pixels, as checked below.
    form.Move(0, 0, 5850, 5655);
    form.setShowInTaskbar(false);
    form.Show();
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(form.size(), QSize(390, 377));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.geometry().center().x(), screen.center().x());
    // The height of 377 pixels is odd, so the vertical centre may be off by one pixel after
    // rounding.
    EXPECT_LE(qAbs(form.geometry().center().y() - screen.center().y()), 1);
    EXPECT_FLOAT_EQ(form.Left(), pixelsToTwips(form.x()));
    form.Unload();
}

#include "test_forms_lifecycle.moc"
