#include "app/mainform.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmarix"));
    QApplication::setApplicationDisplayName(QStringLiteral("Платформа Velmarix"));
    if (QLocale().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    InstallUiHooks();
    TMainForm form;
    form.show();
    return app.exec();
}
