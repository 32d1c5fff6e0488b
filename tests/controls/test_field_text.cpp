// What a person sees in a one-line field: the inner box is exactly where the layout puts it, the
// text uses its whole width, and letters with descenders or a first letter at the left edge show
// whole. Read back by pixels at scale factors 1, 1.5 and 2 (each in a process of its own, as the
// factor is fixed when the application starts).
#include "controls/TextBox.h"

#include "platform/forms/edit_box.h"
#include "platform/forms/form.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Where ink is: the pixels clearly brighter than the grey frame.
QRect inkIn(const QImage& image, const QRect& area)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 160) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

// The text drawn in the field's font with nothing to cut it, at the same scale.
QRect inkOfReference(const QString& text, const QFont& font, qreal dpr)
{
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 40, metrics.height() + 40);
    QImage image((size * dpr).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(20, 20 + metrics.ascent()), text);
    painter.end();
    return inkIn(image, image.rect());
}

struct Field {
    forms::Form form;
    TextBox* field = nullptr;

    Field()
    {
        form.setBackColor(0x00000000u);
        form.Move(0, 0, 6000, 1500);
        field = new TextBox(&form);
        forms::PropertyBag layout{{QStringLiteral("text"), QString()}};
        field->buildFromLayout(layout);
        // As wide as the compose window's fields.
        field->Move(240, 300, 2895, 330);
        form.Show();
    }
    ~Field() { form.Unload(); }

    // The field as drawn, in device pixels, with the inner box's place in it. Without the focus, so
    // no text cursor adds ink of its own.
    QImage grab(QRect* innerBox) const
    {
        field->innerBox()->editor()->clearFocus();
        const QPixmap shot = field->grab();
        const qreal dpr = shot.devicePixelRatio();
        const QRect inner = field->innerBox()->geometry();
        *innerBox = QRect((QPointF(inner.topLeft()) * dpr).toPoint(), (QSizeF(inner.size()) * dpr).toSize());
        return shot.toImage();
    }
};

// Run only in the children below, each at its own scale factor.
TEST(FieldTextAtScale, DISABLED_TextFillsTheInnerBoxAndShowsWhole)
{
    Field f;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.form));
    const qreal dpr = f.form.devicePixelRatioF();
    // The inner box: left 80, top 60, width W - 160, height 210 twips; the editing widget fills it.
    const forms::EditBox* inner = f.field->innerBox();
    EXPECT_EQ(inner->Left(), 80);
    EXPECT_EQ(inner->Top(), 60);
    EXPECT_EQ(inner->Width(), 2735);
    EXPECT_EQ(inner->Height(), 210);
    EXPECT_EQ(inner->editor()->geometry(), inner->rect());

    // Descenders and the first letter's left edge: the ink is that of the text drawn freely.
    const QString whole = QStringLiteral("gjpqy");
    f.field->setText(whole);
    QRect innerBox;
    QImage shot = f.grab(&innerBox);
    const QRect ink = inkIn(shot, innerBox);
    const QRect reference = inkOfReference(whole, inner->editor()->font(), dpr);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.height(), reference.height(), 1) << "descenders cut at scale " << dpr;
    EXPECT_NEAR(ink.width(), reference.width(), 1) << "letters cut at scale " << dpr;
    EXPECT_GE(ink.left(), innerBox.left());

    // A long text reaches the right end of the box.
    f.field->setText(QString(200, u'W'));
    qobject_cast<QLineEdit*>(inner->editor())->setCursorPosition(0);
    shot = f.grab(&innerBox);
    const QRect longInk = inkIn(shot, innerBox);
    EXPECT_GE(longInk.right(), innerBox.right() - qRound(3 * dpr)) << "text ends short at scale " << dpr;
}

TEST(FieldText, FillsTheInnerBoxAndShowsWholeAtEveryScale)
{
    for (const char* factor : {"1", "1.5", "2"}) {
        SCOPED_TRACE(factor);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(factor));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=FieldTextAtScale.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString said = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("[  PASSED  ] 1 test"))) << said.toStdString();
    }
}

} // namespace
