#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QLocale>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Платформа Velmarix"));
    if (QLocale().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    InstallUiHooks();
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Платформа Velmarix"));
    w.resize(800, 600);
    w.show();
    return app.exec();
}
