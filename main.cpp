// Quillpost: sends one plain-text e-mail through an SMTP server.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Until the compose window exists the program shows what it is and waits to be closed.
    QLabel label(QStringLiteral("Quillpost"));
    label.resize(390, 377);
    label.show();
    return app.exec();
}
