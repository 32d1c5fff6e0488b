// The files to attach, offscreen with real keys and clicks: the Attach button opens the window, which
// lists each file with its size and the total; Add… takes several files at once (each once), Delete
// and Remove take the chosen one out, Enter closes; the button counts the files, Clear empties them,
// and files dropped on any part of the compose window are added (a synthetic drop with file links),
// never typed into a field.
#include "driver/window_driver.h"

#include "platform/forms/label.h"
#include "windows/formAttachments.h"

#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace driver;

namespace {

class AttachmentsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
        for (const auto& [name, size] : {std::pair("a.txt", 10), std::pair("b.bin", 2048), std::pair("c.pdf", 3 << 20)}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'x'));
            files.append(file.fileName());
        }
    }

    void TearDown() override { closeEverything(window); }

    formAttachments* openAttachments()
    {
        click(window->cmdAttach);
        if (!waitFor([] {
                return formAttachments::instance().exists() && formAttachments::instance()->isActiveWindow();
            })) {
            return nullptr;
        }
        return formAttachments::instance().get();
    }

    static QStringList lines(const formAttachments* form)
    {
        QStringList out;
        for (int i = 0; i < form->lstFiles->count(); ++i) {
            out.append(form->lstFiles->item(i)->text());
        }
        return out;
    }

    // Drops the files on a widget as a file manager would.
    static bool drop(QWidget* target, const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        data.setUrls(urls);
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    QPointer<formMain> window;
    QTemporaryDir dir;
    QStringList files;
};

TEST_F(AttachmentsWindowTest, ListsFilesWithSizesAndKeysRemoveAndClose)
{
    EXPECT_EQ(window->cmdAttach->Caption(), u"Attach"_qs);
    window->setAttachments(files);
    EXPECT_EQ(window->cmdAttach->Caption(), u"Attach (3)"_qs);
    EXPECT_EQ(window->cmdAttach->ToolTipText(), u"a.txt\nb.bin\nc.pdf"_qs);

    formAttachments* form = openAttachments();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(lines(form), (QStringList{u"a.txt  \u2013  10 bytes"_qs, u"b.bin  \u2013  2.0 kB"_qs,
                                        u"c.pdf  \u2013  3.0 MB"_qs}));
    EXPECT_EQ(form->lblTotal->Caption(), u"Total : 3 files, 3.0 MB"_qs);

    // Delete takes out the chosen file, and the next one is chosen in its place.
    form->lstFiles->setCurrentRow(1);
    QTest::keyClick(form->windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(window->attachments(), (QStringList{files[0], files[2]}));
    EXPECT_EQ(window->cmdAttach->Caption(), u"Attach (2)"_qs);
    EXPECT_EQ(form->lblTotal->Caption(), u"Total : 2 files, 3.0 MB"_qs);
    QTest::keyClick(form->windowHandle(), Qt::Key_Delete);
    EXPECT_EQ(window->attachments(), QStringList{files[0]});

    QTest::keyClick(form->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([] { return !formAttachments::instance().exists() || !formAttachments::instance()->isVisible(); }));
    EXPECT_EQ(window->attachments(), QStringList{files[0]});
}

TEST_F(AttachmentsWindowTest, AddTakesSeveralFilesOnceEachAndRemoveEmptiesTheList)
{
    formAttachments* form = openAttachments();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->lblTotal->Caption(), u"Total : 0 files, 0 bytes"_qs);
    EXPECT_FALSE(form->cmdRemove->isEnabled());
    int chosen = 0;
    form->setChooser([&](QWidget*) {
        ++chosen;
        return QStringList{files[2], files[0], files[2]};
    });
    click(form->cmdAdd);
    click(form->cmdAdd);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(window->attachments(), (QStringList{files[2], files[0]}));
    EXPECT_EQ(window->cmdAttach->Caption(), u"Attach (2)"_qs);
    click(form->cmdRemove);
    click(form->cmdRemove);
    EXPECT_TRUE(window->attachments().isEmpty());
    EXPECT_EQ(window->cmdAttach->Caption(), u"Attach"_qs);
    click(form->cmdClose);
    EXPECT_TRUE(waitFor([] { return !formAttachments::instance().exists() || !formAttachments::instance()->isVisible(); }));
}

TEST_F(AttachmentsWindowTest, FilesDroppedAnywhereAreAddedAndClearEmptiesThem)
{
    auto* message = qobject_cast<QPlainTextEdit*>(window->txtMessage->editor());
    ASSERT_NE(message, nullptr);
    message->setPlainText(u"Hello"_qs);
    // On the message box, on a one-line field, on the window's own background.
    EXPECT_TRUE(drop(message->viewport(), {files[0]}));
    EXPECT_TRUE(drop(window->txtSubject->innerBox()->editor(), {files[1], files[0]}));
    EXPECT_TRUE(drop(window, {files[2]}));
    EXPECT_EQ(window->attachments(), files);
    EXPECT_EQ(window->cmdAttach->Caption(), u"Attach (3)"_qs);
    // No field took a file's name as text.
    EXPECT_EQ(message->toPlainText(), u"Hello"_qs);
    EXPECT_TRUE(window->txtSubject->Text().isEmpty());

    // Text dragged in is still the fields' own business.
    QMimeData text;
    text.setText(u"typed"_qs);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    EXPECT_FALSE(enter.isAccepted());

    click(window->cmdClear);
    EXPECT_TRUE(window->attachments().isEmpty());
    EXPECT_EQ(window->cmdAttach->Caption(), u"Attach"_qs);
}

} // namespace
