// velmarix-admin: creates Velmarix databases and sets user passwords.

#include "db/exceptionpos.h"
#include "db/tdb.h"
#include "dbcreate/dbcreate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void Out(const QString &s)
{
    std::fprintf(stdout, "%s\n", s.toUtf8().constData());
    std::fflush(stdout);
}
void Err(const QString &s) { std::fprintf(stderr, "%s\n", s.toUtf8().constData()); }

const char *kUsage = "Использование:\n"
                     "  velmarix-admin create-db ПУТЬ [--demo] [--rows N] [параметры соединения]\n"
                     "      создаёт новую базу данных (файл или сервер:путь); --demo добавляет\n"
                     "      демонстрационную компанию, --rows N - N клиентов для нагрузочных тестов.\n"
                     "  velmarix-admin passwd ЛОГИН [--db ПУТЬ] [--password ПАРОЛЬ] [параметры соединения]\n"
                     "      задаёт пароль пользователя; без --password пароль читается из стандартного ввода.\n"
                     "Параметры соединения:\n"
                     "  --client-ini ФАЙЛ   имя пользователя, пароль и база по умолчанию из client.ini\n"
                     "  --user ИМЯ          пользователь сервера (по умолчанию SYSDBA)\n"
                     "  --db-password П     пароль пользователя сервера\n";

struct TArgs {
    QString Command, Target, Db, ClientIni, User, DbPassword, Password;
    bool Demo = false, HasPassword = false, HasDbPassword = false;
    int Rows = 0;
};

bool ParseArgs(const QStringList &a, TArgs &r, QString &error)
{
    if (a.size() < 2) {
        error = QStringLiteral("Не указана команда.");
        return false;
    }
    r.Command = a[1];
    for (int i = 2; i < a.size(); ++i) {
        const QString &s = a[i];
        auto value = [&](QString &out) {
            if (i + 1 >= a.size()) {
                error = QStringLiteral("Для %1 не указано значение.").arg(s);
                return false;
            }
            out = a[++i];
            return true;
        };
        if (s == QLatin1String("--demo")) {
            r.Demo = true;
        } else if (s == QLatin1String("--rows")) {
            QString v;
            if (!value(v))
                return false;
            bool ok = false;
            r.Rows = v.toInt(&ok);
            if (!ok || r.Rows < 0) {
                error = QStringLiteral("Неверное число строк \"%1\".").arg(v);
                return false;
            }
        } else if (s == QLatin1String("--db")) {
            if (!value(r.Db))
                return false;
        } else if (s == QLatin1String("--client-ini")) {
            if (!value(r.ClientIni))
                return false;
        } else if (s == QLatin1String("--user")) {
            if (!value(r.User))
                return false;
        } else if (s == QLatin1String("--db-password")) {
            if (!value(r.DbPassword))
                return false;
            r.HasDbPassword = true;
        } else if (s == QLatin1String("--password")) {
            if (!value(r.Password))
                return false;
            r.HasPassword = true;
        } else if (s.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("Неизвестный параметр %1.").arg(s);
            return false;
        } else if (r.Target.isEmpty()) {
            r.Target = s;
        } else {
            error = QStringLiteral("Лишний аргумент \"%1\".").arg(s);
            return false;
        }
    }
    return true;
}

// Connection parameters: client.ini (or its defaults), then the options.
TClientIni Connection(const TArgs &a)
{
    TClientIni ini = ReadClientIni(a.ClientIni.isEmpty() ? QStringLiteral("/nonexistent/client.ini") : a.ClientIni);
    QStringList params;
    for (const QString &p : ini.Params) {
        if (!a.User.isEmpty() && p.startsWith(QLatin1String("user_name=")))
            continue;
        if (a.HasDbPassword && p.startsWith(QLatin1String("password=")))
            continue;
        params << p;
    }
    if (!a.User.isEmpty())
        params << QStringLiteral("user_name=") + a.User;
    if (a.HasDbPassword)
        params << QStringLiteral("password=") + a.DbPassword;
    ini.Params = params;
    return ini;
}

int CreateDb(const TArgs &a)
{
    if (a.Target.isEmpty()) {
        Err(QStringLiteral("Не указан путь к создаваемой базе данных."));
        return 2;
    }
    TCreateDbOptions o;
    o.DatabaseName = a.Target;
    o.Params = Connection(a).Params;
    o.Demo = a.Demo;
    o.BulkRows = a.Rows;
    o.Log = [](const QString &s) { Out(s); };
    QElapsedTimer t;
    t.start();
    CreateVelmarixDatabase(o);
    Out(QStringLiteral("База данных создана: %1 (%2 с)").arg(a.Target).arg(double(t.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}

int Passwd(const TArgs &a)
{
    if (a.Target.isEmpty()) {
        Err(QStringLiteral("Не указан логин пользователя."));
        return 2;
    }
    const TClientIni c = Connection(a);
    const QString db = a.Db.isEmpty() ? (a.ClientIni.isEmpty() ? QString() : c.DataBaseName) : a.Db;
    if (db.isEmpty()) {
        Err(QStringLiteral("Не указана база данных (--db или --client-ini)."));
        return 2;
    }
    QString pw = a.Password;
    if (!a.HasPassword) {
        std::string line;
        if (!std::getline(std::cin, line)) {
            Err(QStringLiteral("Пароль не прочитан из стандартного ввода."));
            return 1;
        }
        pw = QString::fromUtf8(line.c_str());
        if (pw.endsWith(QLatin1Char('\r')))
            pw.chop(1);
    }
    SetUserPassword(db, c.Params, a.Target, pw);
    Out(QStringLiteral("Пароль пользователя %1 изменён.").arg(a.Target));
    return 0;
}

}  // namespace

int main(int AArgc, char *AArgv[])
{
    QCoreApplication app(AArgc, AArgv);
    TArgs a;
    QString error;
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 2 && (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h"))) {
        Out(QString::fromUtf8(kUsage));
        return 0;
    }
    if (!ParseArgs(args, a, error)) {
        Err(error);
        Err(QString::fromUtf8(kUsage));
        return 2;
    }
    try {
        if (a.Command == QLatin1String("create-db"))
            return CreateDb(a);
        if (a.Command == QLatin1String("passwd"))
            return Passwd(a);
        Err(QStringLiteral("Неизвестная команда \"%1\".").arg(a.Command));
        Err(QString::fromUtf8(kUsage));
        return 2;
    } catch (const std::exception &e) {
        Err(QStringLiteral("Ошибка: ") + ExceptionFullText(e));
        return 1;
    }
}
