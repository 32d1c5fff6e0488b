// The yardstick for start-up: a frameless black window of the compose window's size holding plain
// Qt widgets of the same kinds (one-line fields, a multi-line box, buttons, labels), padded with
// labels to the widget count given as the only argument.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace {

int widgetCount(const QWidget& window)
{
    return int(window.findChildren<QWidget*>().size()) + 1;
}

void addFields(QWidget& window)
{
    for (int row = 0; row < 4; ++row) {
        auto* label = new QLabel(QStringLiteral("Field %1 : ").arg(row + 1), &window);
        label->setGeometry(8, 40 + row * 32, 160, 17);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        (new QLineEdit(&window))->setGeometry(176, 40 + row * 32, 193, 22);
    }
    (new QLabel(QStringLiteral("Message : "), &window))->setGeometry(8, 160, 65, 17);
    (new QPlainTextEdit(&window))->setGeometry(16, 186, 357, 117);
    const QStringList captions{QStringLiteral("Send Mail"), QStringLiteral("Clear"), QStringLiteral("About")};
    for (int i = 0; i < captions.size(); ++i) {
        (new QPushButton(captions.at(i), &window))->setGeometry(30 + i * 120, 320, 89, 25);
    }
    (new QLabel(QStringLiteral("Status : Ready to e-mail"), &window))->setGeometry(8, 355, 376, 13);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int wanted = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;

    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(390, 377);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    addFields(window);
    while (widgetCount(window) < wanted) {
        (new QLabel(&window))->setGeometry(0, 0, 1, 1);
    }

    window.show();
    window.activateWindow();
    return app.exec();
}
