// The flat check box on a form shown offscreen, driven with real Qt events: a click and Space
// toggle it, and its square lights up under the pointer and with the focus.
#include "controls/FlatCheckBox.h"

#include "control_on_form.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kBlack = 0x00000000u;
constexpr std::uint32_t kLightBlue = 0x00FF8080u;
constexpr std::uint32_t kHighlight = 0x00B06000u;

class FlatCheckBoxTest : public ControlOnForm
{
protected:
    void SetUp() override
    {
        prepareForm(5000, 1500);
        box = new FlatCheckBox(&form);
        box->Move(120, 120, 3000, 285);
        box->setCaption(QStringLiteral("Remember the password"));
        showWithFocusElsewhere();
    }

    QPoint centreOfBox() const { return box->mapTo(&form, box->rect().center()); }

    FlatCheckBox* box = nullptr;
};

TEST_F(FlatCheckBoxTest, AClickOnTheCaptionOrSpaceTogglesAndTells)
{
    QSignalSpy spy(box, &FlatCheckBox::toggled);
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, centreOfBox());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->tickColour(), kLightBlue);
    QTest::keyClick(form.windowHandle(), Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
    // Other keys leave it alone.
    QTest::keyClick(form.windowHandle(), Qt::Key_X);
    QTest::keyClick(form.windowHandle(), Qt::Key_Return);
    EXPECT_FALSE(box->isChecked());
    ASSERT_EQ(spy.size(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

TEST_F(FlatCheckBoxTest, TheSquareLightsUnderThePointerAndWithTheFocus)
{
    EXPECT_EQ(box->squareColour(), kBlack);
    // Qt drops a move to where the pointer already is, so the hand comes from elsewhere.
    QTest::mouseMove(form.windowHandle(), QPoint(1, 1));
    QTest::mouseMove(form.windowHandle(), centreOfBox());
    EXPECT_TRUE(box->isHovered());
    EXPECT_EQ(box->squareColour(), kHighlight);
    QTest::mouseMove(form.windowHandle(), other->mapTo(&form, other->rect().center()));
    EXPECT_FALSE(box->isHovered());
    EXPECT_EQ(box->squareColour(), kBlack);
    box->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(box->squareColour(), kHighlight);
}

TEST_F(FlatCheckBoxTest, SetCheckedDoesNotTell)
{
    QSignalSpy spy(box, &FlatCheckBox::toggled);
    box->setChecked(true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(spy.isEmpty());
}

} // namespace
