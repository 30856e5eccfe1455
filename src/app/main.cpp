#include "app/firstrun.h"
#include "app/mainform.h"
#include "app/quitsignals.h"
#include "db/engine.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QLocale>

namespace {

int Run(int AArgc, char *AArgv[])
{
    QApplication app(AArgc, AArgv);
    QApplication::setApplicationName(QStringLiteral("velmarix"));
    QApplication::setApplicationDisplayName(QStringLiteral("Платформа Velmarix"));
    // The installed desktop entry (velmarix.desktop): its icon on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("velmarix"));
    if (QLocale().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    InstallUiHooks();
    // A client with no client.ini anywhere (an installed one, at its first
    // start) asks for its database before the login; cancelled, it ends.
    if (!EnsureClientIni())
        return 0;
    TMainForm form;
    // An unattended start logs in by itself.
    form.AutoLogin = qEnvironmentVariable("VELMARIX_LOGIN");
    form.AutoPassword = qEnvironmentVariable("VELMARIX_PASSWORD");
    // The password goes no further: programs started from here (the browser
    // of "Домашняя страница") do not inherit it.
    qunsetenv("VELMARIX_PASSWORD");
    WatchQuitSignals(&form, [&form] { form.QuitBySignal(); });
    form.show();
    return app.exec();
}

}  // namespace

int main(int AArgc, char *AArgv[])
{
    // The engine is shut down after the windows are gone and before the
    // libraries' exit handlers, which its own threads could otherwise meet.
    EndEngineAndExit(Run(AArgc, AArgv));
}
