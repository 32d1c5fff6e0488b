// The flat four-way choice on a form shown offscreen, driven with real Qt events: clicks light an
// option, arrows only move the mark and Space lights it, and the colours follow the pointer and
// the focus.
#include "controls/FlatChoice.h"

#include "control_on_form.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kBlack = 0x00000000u;
constexpr std::uint32_t kLightBlue = 0x00FF8080u;
constexpr std::uint32_t kDarkBlue = 0x00820000u;

class FlatChoiceTest : public ControlOnForm
{
protected:
    void SetUp() override
    {
        prepareForm(6000, 1500);
        choice = new FlatChoice(&form);
        choice->Move(120, 120, 4800, 330);
        choice->setOptions({"Automatic", "SSL/TLS", "STARTTLS", "None"});
        showWithFocusElsewhere();
    }

    QPoint centreOf(int option) const { return choice->mapTo(&form, choice->optionRect(option).center()); }

    FlatChoice* choice = nullptr;
};

TEST_F(FlatChoiceTest, AClickLightsTheOptionUnderThePointerAndTellsOnce)
{
    QSignalSpy spy(choice, &FlatChoice::changed);
    EXPECT_EQ(choice->current(), 0);
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, centreOf(2));
    EXPECT_EQ(choice->current(), 2);
    EXPECT_TRUE(choice->hasFocus());
    EXPECT_EQ(choice->optionColour(2), kLightBlue);
    EXPECT_EQ(choice->optionColour(0), kBlack);
    // The lit option clicked again is no change.
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, centreOf(2));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
}

TEST_F(FlatChoiceTest, ArrowsMoveTheMarkWithoutChoosingAndSpaceChooses)
{
    QSignalSpy spy(choice, &FlatChoice::changed);
    choice->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.windowHandle(), Qt::Key_Right);
    QTest::keyClick(form.windowHandle(), Qt::Key_Right);
    EXPECT_EQ(choice->marked(), 2);
    EXPECT_EQ(choice->current(), 0);
    EXPECT_EQ(choice->optionColour(2), kDarkBlue);
    EXPECT_TRUE(spy.isEmpty());
    // Left from the first option wraps round to the last.
    QTest::keyClick(form.windowHandle(), Qt::Key_Left);
    QTest::keyClick(form.windowHandle(), Qt::Key_Left);
    QTest::keyClick(form.windowHandle(), Qt::Key_Left);
    EXPECT_EQ(choice->marked(), 3);
    QTest::keyClick(form.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(choice->current(), 3);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
}

TEST_F(FlatChoiceTest, TheOptionUnderThePointerTurnsDarkBlueUntilThePointerLeaves)
{
    QTest::mouseMove(form.windowHandle(), centreOf(1));
    EXPECT_EQ(choice->hovered(), 1);
    EXPECT_EQ(choice->optionColour(1), kDarkBlue);
    QTest::mouseMove(form.windowHandle(), other->mapTo(&form, other->rect().center()));
    EXPECT_EQ(choice->hovered(), -1);
    EXPECT_EQ(choice->optionColour(1), kBlack);
}

TEST_F(FlatChoiceTest, SetCurrentLightsWithoutTellingAndIgnoresIndexesOutOfRange)
{
    QSignalSpy spy(choice, &FlatChoice::changed);
    choice->setCurrent(3);
    choice->setCurrent(4);
    choice->setCurrent(-1);
    EXPECT_EQ(choice->current(), 3);
    EXPECT_TRUE(spy.isEmpty());
}

} // namespace
