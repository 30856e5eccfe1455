// velmarix-admin: creates Velmarix databases, backs them up and restores
// them, checks a database's catalogue against its schema, sets user
// passwords and sets up the database users of desks on a server.

#include "config/catcheck.h"
#include "config/schemacheck.h"
#include "db/engine.h"
#include "db/exceptionpos.h"
#include "db/services.h"
#include "db/tdb.h"
#include "dbadmin/dbadmin.h"
#include "dbcreate/dbcreate.h"
#include "dbcreate/serverusers.h"
#include "enginerights/enginerights.h"
#include "upgrade/upgrade.h"
#include "users/engineusers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// Runs the command-line administration tool: Run parses the options into a TArgs, checks how many
// positional arguments the command takes, and dispatches to one handler per command. Each handler
// builds an options struct from TArgs, with connection parameters merged by Connection, and calls
// a library routine (create, backup, restore, check, upgrade, password, server users). Progress
// lines go to stdout through Out, and errors go to stderr through Err. Exit codes are 0 on
// success, 1 when a check finds problems or an operation fails, and 2 for usage errors and
// refusals. Exceptions from the handlers are turned into exit codes only in Run, so handlers
// simply let them propagate.
void Out(const QString &s)
{
    // Flushed at once so each progress line shows up while a long operation is still running, even
    // when stdout is a pipe.
    std::fprintf(stdout, "%s\n", s.toUtf8().constData());
    std::fflush(stdout);
}
// Left unflushed because stderr is unbuffered by default in C.
void Err(const QString &s) { std::fprintf(stderr, "%s\n", s.toUtf8().constData()); }

// Appended to the parser's description, so it is what --help prints under the usage line.
const char *kCommands = "Команды:\n"
                        "  create-db БАЗА [--demo] [--rows N]\n"
                        "      создаёт новую базу данных (файл или сервер:путь); --demo добавляет\n"
                        "      демонстрационную компанию, --rows N - N клиентов для нагрузочных тестов.\n"
                        "  backup БАЗА ФАЙЛ [--force] [--verify]\n"
                        "      резервная копия базы средствами сервера Firebird; для базы на сервере\n"
                        "      файл пишется на машине сервера. Существующий файл заменяется только с\n"
                        "      --force, база данных - никогда; --verify восстанавливает копию во\n"
                        "      временную базу и проверяет её.\n"
                        "  restore ФАЙЛ БАЗА [--replace]\n"
                        "      восстанавливает базу из резервной копии в новый файл, проверяет его и\n"
                        "      только затем ставит на место; существующую базу заменяет только с\n"
                        "      --replace (ею никто не должен пользоваться).\n"
                        "  check БАЗА\n"
                        "      сверяет каталог базы с её структурой и ищет строки каталога, которые\n"
                        "      программа не может загрузить; печатает каждую находку и завершается\n"
                        "      с кодом 1, если они есть.\n"
                        "  upgrade БАЗА (--backup ФАЙЛ | --no-backup)\n"
                        "      обновляет базу, созданную прежней версией программы, до версии этой\n"
                        "      программы, шаг за шагом; перед этим делает резервную копию в ФАЙЛ\n"
                        "      (без --backup и --no-backup спрашивает на терминале). В конце сверяет\n"
                        "      каталог со структурой.\n"
                        "  passwd ЛОГИН [--db БАЗА] [--password ПАРОЛЬ]\n"
                        "      задаёт пароль пользователя программы (на сервере, где права проверяет\n"
                        "      сервер, - пароль его пользователя сервера); без --password пароль\n"
                        "      читается из стандартного ввода.\n"
                        "  users БАЗА [--passwords ФАЙЛ] [--new-passwords ФАЙЛ]\n"
                        "      делает каждый логин программы пользователем сервера с тем же именем:\n"
                        "      пароли - из файла строк \"логин пароль\" (--passwords, читать его может\n"
                        "      только владелец); логинам без пароля - временные пароли в новый файл\n"
                        "      --new-passwords, их меняют при первом входе. Права на строки проверяет\n"
                        "      сам сервер; PUBLIC и прежние общие пользователи рабочих мест их теряют.\n"
                        "      Те же параметры принимает upgrade базы на сервере.\n"
                        "БАЗА - путь к файлу (встроенный сервер) или сервер:путь; без БАЗЫ - из --client-ini.";

// Every option and positional argument, copied out of QCommandLineParser once so the handlers
// never touch the parser. Positional holds only what follows the command word.
struct TArgs {
    QString Command;
    QStringList Positional;
    QString Db, ClientIni, User, DbPassword, Password;
    QString PasswordsFile, NewPasswordsFile;
    QString BackupFile;
    bool NoBackup = false;
    // HasPassword and HasDbPassword tell a given empty value apart from an absent option. For
    // example, --password "" sets an empty password, while leaving the option out makes Passwd
    // read the password from stdin.
    bool Demo = false, Replace = false, Force = false, Verify = false, HasPassword = false, HasDbPassword = false;
    int Rows = 0;
};

// Connection parameters: client.ini (or its defaults), then the options.
TClientIni Connection(const TArgs &a)
{
    // Without --client-ini, a fixed path that is not meant to exist is read instead, so the
    // defaults come from ReadClientIni and not from any file.
    TClientIni ini = ReadClientIni(a.ClientIni.isEmpty() ? QStringLiteral("/nonexistent/client.ini") : a.ClientIni);
    QStringList params;
    // Drops the ini's user_name= and password= entries only when the matching option overrides
    // them. Example: the ini has {user_name=A, password=x, lc_ctype=W} and --user B is given; the
    // result is {password=x, lc_ctype=W, user_name=B}.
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

// The database a command works on: its argument, --db, or client.ini's.
QString Database(const TArgs &a, const QString &AGiven)
{
    // Precedence is the explicit argument, then --db, then DataBaseName from client.ini. The
    // result is empty when none of them applies, and each caller reports that case with exit code
    // 2.
    if (!AGiven.isEmpty())
        return AGiven;
    if (!a.Db.isEmpty())
        return a.Db;
    // Connection is read for the name only when --client-ini was given; otherwise there is no file
    // to take a database from.
    return a.ClientIni.isEmpty() ? QString() : Connection(a).DataBaseName;
}

// Reads one line of stdin as UTF-8 and returns false only at end of input or on a read error. A
// trailing CR is dropped so input with Windows line endings gives the same password or file name.
bool ReadLine(QString &AOut)
{
    std::string line;
    if (!std::getline(std::cin, line))
        return false;
    AOut = QString::fromUtf8(line.c_str());
    if (AOut.endsWith(QLatin1Char('\r')))
        AOut.chop(1);
    return true;
}

// Only Positional[0] is used. Run has already rejected a second positional argument for this
// command.
int CreateDb(const TArgs &a)
{
    if (a.Positional.isEmpty()) {
        Err(QStringLiteral("Не указан путь к создаваемой базе данных."));
        return 2;
    }
    TCreateDbOptions o;
    o.DatabaseName = a.Positional[0];
    o.Params = Connection(a).Params;
    o.Demo = a.Demo;
    o.BulkRows = a.Rows;
    o.Log = [](const QString &s) { Out(s); };
    QElapsedTimer t;
    t.start();
    // Any failure is thrown and reaches Run's handlers, so the success message below is printed
    // only after the database exists.
    CreateVelmarixDatabase(o);
    // The elapsed milliseconds are shown as seconds with one decimal, e.g. 2345 ms becomes "2.3".
    Out(QStringLiteral("База данных создана: %1 (%2 с)")
            .arg(o.DatabaseName)
            .arg(double(t.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}

// The single positional argument is the login, so the database can come only from --db or
// client.ini and is looked up with an empty argument.
int Passwd(const TArgs &a)
{
    if (a.Positional.isEmpty()) {
        Err(QStringLiteral("Не указан логин пользователя."));
        return 2;
    }
    const QString db = Database(a, QString());
    if (db.isEmpty()) {
        Err(QStringLiteral("Не указана база данных (--db или --client-ini)."));
        return 2;
    }
    QString pw = a.Password;
    // Stdin is read only when --password was absent, so a password never has to appear on the
    // command line. End of input counts as a failure (exit code 1), not as an empty password.
    if (!a.HasPassword && !ReadLine(pw)) {
        Err(QStringLiteral("Пароль не прочитан из стандартного ввода."));
        return 1;
    }
    SetLoginPassword(db, Connection(a).Params, a.Positional[0], pw);
    Out(QStringLiteral("Пароль пользователя %1 изменён.").arg(a.Positional[0]));
    return 0;
}

int Backup(const TArgs &a)
{
    // Exactly two arguments are required; Run has already rejected more than two, so this catches
    // zero or one.
    if (a.Positional.size() != 2) {
        Err(QStringLiteral("Укажите базу данных и файл резервной копии: backup БАЗА ФАЙЛ."));
        return 2;
    }
    QElapsedTimer t;
    t.start();
    TBackupOptions o;
    o.Database = a.Positional[0];
    o.BackupFile = a.Positional[1];
    o.Params = Connection(a).Params;
    o.Force = a.Force;
    o.Verify = a.Verify;
    o.Notes = [](const QString &s) { Out(s); };
    const TBackupResult r = SafeBackup(o);
    Out(QStringLiteral("Резервная копия записана: %1 (%2 с)")
            .arg(a.Positional[1])
            .arg(double(t.elapsed()) / 1000.0, 0, 'f', 1));
    // The verification summary is printed only for --verify. It says the catalogue agrees when it
    // was checked, otherwise it gives the database version found in the copy.
    if (r.Verified)
        Out(QStringLiteral("Копия проверена: база восстанавливается, %1, пользователей: %2 (проверка %3 с).")
                .arg(r.Check.CatalogueChecked ? QStringLiteral("каталог согласован")
                                              : QStringLiteral("версия базы %1").arg(r.Check.Version.Version))
                .arg(r.Check.Users)
                .arg(double(r.VerifyMs) / 1000.0, 0, 'f', 1));
    return 0;
}

int Restore(const TArgs &a)
{
    if (a.Positional.size() != 2) {
        Err(QStringLiteral("Укажите файл резервной копии и базу данных: restore ФАЙЛ БАЗА."));
        return 2;
    }
    QElapsedTimer t;
    t.start();
    TRestoreOptions o;
    o.BackupFile = a.Positional[0];
    o.Database = a.Positional[1];
    o.Params = Connection(a).Params;
    o.Replace = a.Replace;
    o.Notes = [](const QString &s) { Out(s); };
    // SafeRestore both restores and checks. Its result's Check supplies the user count, plus an
    // optional note that is printed on its own line.
    const TRestoreResult r = SafeRestore(o);
    Out(QStringLiteral("База данных восстановлена и проверена: %1 (пользователей: %2; %3 с)")
            .arg(o.Database)
            .arg(r.Check.Users)
            .arg(double(t.elapsed()) / 1000.0, 0, 'f', 1));
    if (!r.Check.Note.isEmpty())
        Out(r.Check.Note);
    return 0;
}

// The check command's check of the open database ADB, named ANAME: prints
// every difference and broken row, closes the database; the exit code.
int CheckAndClose(TDB &ADB, const QString &AName)
{
    // Both lists are collected before the database is closed; the printing below needs no
    // connection.
    const QStringList mismatches = CatalogueSchemaMismatches(ADB);
    // What the program cannot use although the schema agrees: rows the
    // catalogue load leaves out, broken stored trees, and the like.
    const QStringList problems = CatalogueRowProblems(ADB);
    ADB.ibdb->Close();
    // Mismatches are printed before row problems because the lists are concatenated in that order.
    // The counts on stderr then summarise each kind separately.
    for (const QString &m : mismatches + problems)
        Out(m);
    if (!mismatches.isEmpty())
        Err(QStringLiteral("Каталог и структура базы %1 расходятся: %2.").arg(AName).arg(mismatches.size()));
    if (!problems.isEmpty())
        Err(QStringLiteral("В каталоге базы %1 неисправные строки: %2.").arg(AName).arg(problems.size()));
    // Any finding of either kind gives exit code 1, so scripts can tell "found problems" from
    // usage errors (2).
    if (!mismatches.isEmpty() || !problems.isEmpty())
        return 1;
    Out(QStringLiteral("Каталог и структура базы %1 согласованы, строки каталога исправны.").arg(AName));
    return 0;
}

int Check(const TArgs &a)
{
    // The database may be the positional argument, --db or client.ini, in that order.
    const QString name = Database(a, a.Positional.value(0));
    if (name.isEmpty()) {
        Err(QStringLiteral("Не указана база данных."));
        return 2;
    }
    TDB db;
    db.ibdb->DatabaseName = name;
    // UTF8 is requested as the connection character set in addition to the merged parameters.
    db.ibdb->Params = Connection(a).Params << QStringLiteral("lc_ctype=UTF8");
    // A failed open throws and reaches Run, which prints it and exits with 1.
    db.ibdb->Open();
    return CheckAndClose(db, name);
}

// The backup an upgrade offers first: --backup FILE makes it, --no-backup
// goes without; with neither, a terminal is asked for the file (an empty
// answer goes without), anything else is refused. Returns the file, empty
// for none; false when the upgrade must not run.
bool UpgradeBackupFile(const TArgs &a, QString &AFile)
{
    if (!a.BackupFile.isEmpty()) {
        AFile = a.BackupFile;
        return true;
    }
    if (a.NoBackup)
        return true;
    // Without --backup or --no-backup, the question is asked only on an interactive terminal. A
    // script reading from a pipe or file is refused, so it never takes a typed-in answer by
    // accident.
    if (!isatty(STDIN_FILENO)) {
        Err(QStringLiteral("Перед обновлением нужна резервная копия: укажите --backup ФАЙЛ или, если копия уже "
                           "есть, --no-backup."));
        return false;
    }
    // The prompt has no newline, so the answer is typed on the same line; the flush makes the
    // prompt appear before the read blocks.
    std::fprintf(stdout, "%s",
                 QStringLiteral("Файл резервной копии перед обновлением (пустая строка - обновлять без "
                                "копии): ")
                     .toUtf8()
                     .constData());
    std::fflush(stdout);
    if (!ReadLine(AFile)) {
        Err(QStringLiteral("Ответ не прочитан; база данных не изменена."));
        return false;
    }
    // Surrounding spaces are trimmed, so an answer of only spaces counts as an empty answer and
    // the upgrade runs without a backup.
    AFile = AFile.trimmed();
    return true;
}

int Upgrade(const TArgs &a)
{
    const QString name = Database(a, a.Positional.value(0));
    if (name.isEmpty()) {
        Err(QStringLiteral("Не указана база данных."));
        return 2;
    }
    // The two options contradict each other. This is checked before the database is opened, so
    // nothing is touched.
    if (!a.BackupFile.isEmpty() && a.NoBackup) {
        Err(QStringLiteral("Укажите что-то одно: --backup ФАЙЛ или --no-backup."));
        return 2;
    }
    TDB db;
    db.ibdb->DatabaseName = name;
    db.ibdb->Params = Connection(a).Params << QStringLiteral("lc_ctype=UTF8");
    db.ibdb->Open();
    // The version state decides the path: Current ends with exit code 0, Older goes on to the
    // upgrade, and any other state is refused.
    const TDbVersionCheck state = ReadUpgradeState(db);
    const int from = state.Version.Version;
    if (state.State == TDbVersionState::Current) {
        Out(QStringLiteral("База данных %1 уже версии %2, обновлять нечего.").arg(name).arg(kDbVersion));
        db.ibdb->Close();
        return 0;
    }
    if (state.State != TDbVersionState::Older) {
        // UpgradeDatabase says why in its refusal.
        UpgradeDatabase(db, nullptr);
        return 1;
    }
    Out(QStringLiteral("База данных %1 версии %2 будет обновлена до версии %3.").arg(name).arg(from).arg(kDbVersion));
    QString backup;
    // Asked only once the upgrade is known to be needed, so a current database never triggers the
    // prompt. A refusal here closes the database and exits with 2.
    if (!UpgradeBackupFile(a, backup)) {
        db.ibdb->Close();
        return 2;
    }
    if (!backup.isEmpty()) {
        // As the backup command makes it: never over a database or an
        // existing file, under a temporary name until the engine is done.
        TBackupOptions o;
        o.Database = name;
        o.BackupFile = backup;
        o.Params = Connection(a).Params;
        o.Notes = [](const QString &s) { Out(s); };
        // A failed backup throws out of Upgrade before UpgradeDatabase runs, so the database stays
        // at its old version.
        SafeBackup(o);
        Out(QStringLiteral("Резервная копия записана: %1").arg(backup));
    } else {
        Out(QStringLiteral("Обновление без резервной копии."));
    }
    QElapsedTimer t;
    t.start();
    // On a server the logins become the engine's users on the way.
    if (!a.PasswordsFile.isEmpty())
        EngineUsersOptions().Passwords = ReadPasswordsFile(a.PasswordsFile);
    EngineUsersOptions().NewPasswordsFile = a.NewPasswordsFile;
    // The same Out callback used elsewhere streams each upgrade step to stdout.
    UpgradeDatabase(db, [](const QString &s) { Out(s); });
    Out(QStringLiteral("База данных %1 обновлена с версии %2 до версии %3 (%4 с).")
            .arg(name)
            .arg(from)
            .arg(kDbVersion)
            .arg(double(t.elapsed()) / 1000.0, 0, 'f', 1));
    // The check of the check command, on the upgraded database.
    return CheckAndClose(db, name);
}

// Same password options as upgrade. Here they go into TServerUsersOptions directly, and
// SetUpServerUsers reports through Log.
int Users(const TArgs &a)
{
    TServerUsersOptions o;
    o.DatabaseName = Database(a, a.Positional.value(0));
    if (o.DatabaseName.isEmpty()) {
        Err(QStringLiteral("Не указана база данных."));
        return 2;
    }
    o.Params = Connection(a).Params;
    if (!a.PasswordsFile.isEmpty())
        o.Passwords = ReadPasswordsFile(a.PasswordsFile);
    o.NewPasswordsFile = a.NewPasswordsFile;
    o.Log = [](const QString &s) { Out(s); };
    SetUpServerUsers(o);
    return 0;
}

int Run(int AArgc, char *AArgv[])
{
    // The application object must exist before QCommandLineParser and translation loading are
    // used.
    QCoreApplication app(AArgc, AArgv);
    QCoreApplication::setApplicationName(QStringLiteral("velmarix-admin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMARIX_VERSION));
    // The parser's own texts ("Использование", "Параметры") in Russian.
    QTranslator qt;
    // If the Russian qtbase translation is missing, loading fails silently and the parser's
    // built-in texts stay in English.
    if (qt.load(QLocale(QStringLiteral("ru_RU")), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt);

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Администрирование баз данных Velmarix.\n\n")
                                + QString::fromUtf8(kCommands));
    p.addHelpOption();
    p.addVersionOption();
    p.addPositionalArgument(QStringLiteral("команда"),
                            QStringLiteral("create-db, backup, restore, check, upgrade, passwd, users"));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("create-db: демонстрационная компания."));
    const QCommandLineOption rows(QStringLiteral("rows"), QStringLiteral("create-db: число клиентов для нагрузки."),
                                  QStringLiteral("N"));
    const QCommandLineOption replace(QStringLiteral("replace"), QStringLiteral("restore: заменить существующую базу."));
    const QCommandLineOption force(QStringLiteral("force"),
                                   QStringLiteral("backup: записать копию поверх существующего файла (не базы)."));
    const QCommandLineOption verify(QStringLiteral("verify"),
                                    QStringLiteral("backup: восстановить копию во временную базу и проверить."));
    const QCommandLineOption backupFile(QStringLiteral("backup"),
                                        QStringLiteral("upgrade: сначала резервная копия в этот файл."),
                                        QStringLiteral("ФАЙЛ"));
    const QCommandLineOption noBackup(QStringLiteral("no-backup"), QStringLiteral("upgrade: без резервной копии."));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("passwd: база данных."), QStringLiteral("БАЗА"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("passwd: новый пароль."),
                                      QStringLiteral("ПАРОЛЬ"));
    const QCommandLineOption passwords(QStringLiteral("passwords"),
                                       QStringLiteral("users, upgrade: пароли логинов, строки \"логин пароль\"."),
                                       QStringLiteral("ФАЙЛ"));
    const QCommandLineOption newPasswords(QStringLiteral("new-passwords"),
                                          QStringLiteral("users, upgrade: новый файл для временных паролей."),
                                          QStringLiteral("ФАЙЛ"));
    const QCommandLineOption clientIni(QStringLiteral("client-ini"),
                                       QStringLiteral("Имя пользователя сервера, пароль и база из client.ini."),
                                       QStringLiteral("ФАЙЛ"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Пользователь сервера (по умолчанию SYSDBA)."),
                                  QStringLiteral("ИМЯ"));
    const QCommandLineOption dbPassword(QStringLiteral("db-password"), QStringLiteral("Пароль пользователя сервера."),
                                        QStringLiteral("ПАРОЛЬ"));
    p.addOptions({demo, rows, replace, force, verify, backupFile, noBackup, db, password, passwords, newPasswords,
                  clientIni, user, dbPassword});
    // parse() is used instead of process() so that a bad option prints the error plus a pointer to
    // --help and exits with 2, instead of Qt's own exit path.
    if (!p.parse(QCoreApplication::arguments())) {
        Err(p.errorText());
        Err(QStringLiteral("Справка: velmarix-admin --help"));
        return 2;
    }
    // Help and version are handled by hand because parse() does not act on them. showHelp and
    // showVersion end the process themselves.
    if (p.isSet(QStringLiteral("help")))
        p.showHelp(0);
    if (p.isSet(QStringLiteral("version")))
        p.showVersion();

    TArgs a;
    a.Positional = p.positionalArguments();
    if (a.Positional.isEmpty()) {
        Err(QStringLiteral("Не указана команда."));
        Err(QStringLiteral("Справка: velmarix-admin --help"));
        return 2;
    }
    // The first positional argument is the command word; the rest stay in Positional for the
    // handler.
    a.Command = a.Positional.takeFirst();
    a.Demo = p.isSet(demo);
    a.Replace = p.isSet(replace);
    a.Force = p.isSet(force);
    a.Verify = p.isSet(verify);
    if (p.isSet(rows)) {
        bool ok = false;
        // Only a whole number of zero or more is accepted: "abc" fails toInt and "-5" fails the
        // range check. Both exit with 2 before any command runs.
        a.Rows = p.value(rows).toInt(&ok);
        if (!ok || a.Rows < 0) {
            Err(QStringLiteral("Неверное число строк \"%1\".").arg(p.value(rows)));
            return 2;
        }
    }
    a.Db = p.value(db);
    a.BackupFile = p.value(backupFile);
    a.NoBackup = p.isSet(noBackup);
    a.ClientIni = p.value(clientIni);
    a.User = p.value(user);
    a.HasDbPassword = p.isSet(dbPassword);
    a.DbPassword = p.value(dbPassword);
    a.HasPassword = p.isSet(password);
    a.Password = p.value(password);
    a.PasswordsFile = p.value(passwords);
    a.NewPasswordsFile = p.value(newPasswords);

    // backup and restore take two positional arguments and every other command takes at most one.
    // Example: "check a b" is rejected with "b" named as the extra argument.
    const int maxPositional = a.Command == QLatin1String("backup") || a.Command == QLatin1String("restore") ? 2 : 1;
    if (a.Positional.size() > maxPositional) {
        Err(QStringLiteral("Лишний аргумент \"%1\".").arg(a.Positional.back()));
        return 2;
    }
    try {
        if (a.Command == QLatin1String("create-db"))
            return CreateDb(a);
        if (a.Command == QLatin1String("passwd"))
            return Passwd(a);
        if (a.Command == QLatin1String("backup"))
            return Backup(a);
        if (a.Command == QLatin1String("restore"))
            return Restore(a);
        if (a.Command == QLatin1String("check"))
            return Check(a);
        if (a.Command == QLatin1String("upgrade"))
            return Upgrade(a);
        if (a.Command == QLatin1String("users"))
            return Users(a);
        Err(QStringLiteral("Неизвестная команда \"%1\".").arg(a.Command));
        Err(QStringLiteral("Справка: velmarix-admin --help"));
        return 2;
    } catch (const ERefused &e) {
        Err(e.Message());
        return 2;
    } catch (const std::exception &e) {
        Err(QStringLiteral("Ошибка: ") + AdminErrorText(e));
        return 1;
    }
}

}  // namespace

// Run's exit code is handed to EndEngineAndExit instead of being returned from main.
int main(int AArgc, char *AArgv[])
{
    // A backup's or restore's thread of the embedded engine may still be
    // ending when the command is done; the process ends without running the
    // engine's exit handlers under it.
    EndEngineAndExit(Run(AArgc, AArgv));
}
