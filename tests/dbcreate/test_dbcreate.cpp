// The creation tool itself: refusing to overwrite, the plain and the bulk
// database, passwords, and the checks of the description.

#include "db/password.h"
#include "dbcreate/catsource.h"
#include "dbcreate/dbcreate.h"
#include "dbtestutil.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <vector>

namespace {

struct TRun {
    int Code;
    QString Out, Err;
};

// Runs the admin executable at the path compiled in as VELMARIX_ADMIN_EXE and waits up to 300000
// ms (five minutes). Output is read only after the wait, so the whole of stdout and of stderr each
// come back as one UTF-8 decoded string.
TRun Admin(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QString::fromUtf8(VELMARIX_ADMIN_EXE), args);
    // The input is written, then the write channel is closed so a command reading a line from
    // stdin (passwd) sees end of input. The default empty input still closes stdin.
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(300000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Gives an empty array when the file cannot be opened. The tests compare against non-empty
// content, so a deleted or emptied file still shows up as a mismatch.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Both the library call and the command-line tool must refuse a path that already holds a file,
// and the file's bytes must stay the same.
TEST(CreateDb, RefusesAnExistingFileAndLeavesItAlone)
{
    const QString path = FreshTestPath();
    const QByteArray content = "not a database, but someone's file\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    TCreateDbOptions o;
    o.DatabaseName = path;
    o.Demo = true;
    // Returning normally records a failure through ADD_FAILURE. Only ExceptionPos is caught; any
    // other exception leaves the test and gtest reports it as a failure.
    try {
        CreateVelmarixDatabase(o);
        ADD_FAILURE() << "created over an existing file";
    } catch (const ExceptionPos &e) {
        // The whole message is compared, with the path substituted through arg.
        EXPECT_EQ(e.Message(),
                  QString("Файл \"%1\" уже существует. База данных не создана, файл не изменён.").arg(path));
    }
    // A byte-for-byte comparison shows that the refused attempt wrote nothing.
    EXPECT_EQ(ReadAll(path), content);

    // Same refusal through the tool: exit code 1, a message on stderr, and the file unchanged.
    const TRun r = Admin({"create-db", path, "--demo"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains("уже существует")) << r.Err.toStdString();
    EXPECT_EQ(ReadAll(path), content);
    QFile::remove(path);
}

// Without --demo the database gets the catalogue, two user groups and one user, and no business
// rows.
TEST(CreateDb, PlainDatabaseHasTheCatalogueAndOnlyTheAdministrator)
{
    const QString path = FreshTestPath();
    const TRun r = Admin({"create-db", path});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    {
        std::unique_ptr<TDB> db = OpenSession(path);
        // list() joins every login into one string. Matching exactly "admin" means there is one
        // user row; a second one would give "admin,admin".
        EXPECT_EQ(Scalar(*db, "select list(USR_LOGIN) from USR"), Variant("admin"));
        // Each of these tables must be empty in a database created without --demo. The table name
        // is streamed into the failure message.
        for (const char *t : {"CLIENT", "PROD", "DEAL", "DEALPROD", "CURR", "CURRATE"})
            EXPECT_EQ(Scalar(*db, QString("select count(*) from %1").arg(t)).toInt(), 0) << t;
        // More than 30 OBJ rows shows the object catalogue was written even without demo data.
        EXPECT_GT(Scalar(*db, "select count(*) from OBJ").toInt(), 30);
        EXPECT_EQ(Scalar(*db, "select count(*) from USRGRP").toInt(), 2);
        // The product groups' root is no demo data: the products' group
        // tree stands on it.
        EXPECT_EQ(Scalar(*db, "select list(PRODGRP_NAME) from PRODGRP where PRODGRP_ID = 1 and PRODGRP_LFT = 1 "
                              "and PRODGRP_RGT = 2"),
                  Variant("Товары вне групп"));
        // The administrator logs in with the password the creation sets, and the session reports
        // administrator rights.
        db->Login("admin", "velmarix");
        EXPECT_TRUE(db->CurrentUserAdmin);
    }
    // A freshly created plain database must pass the tool's check with exit code 0.
    const TRun check = Admin({"check", path});
    EXPECT_EQ(check.Code, 0) << check.Out.toStdString() << check.Err.toStdString();
    QFile::remove(path);
}

// Bulk creation with --rows, then password changes through stdin and through --password, then
// usage errors.
TEST(CreateDb, BulkRowsAndPasswords)
{
    const QString path = FreshTestPath();
    const int n = 50000;
    QElapsedTimer t;
    t.start();
    // --rows comes before the path here, so the option is accepted in either position.
    const TRun r = Admin({"create-db", "--rows", QString::number(n), path});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    // The timing is only printed; no assertion depends on it.
    std::printf("created with %d bulk rows in %.1f s\n", n, double(t.elapsed()) / 1000.0);
    {
        std::unique_ptr<TDB> db = OpenSession(path);
        EXPECT_EQ(Scalar(*db, "select count(*) from CLIENT").toInt(), n);
        // The distinct count equals n, so every generated client name is unique.
        EXPECT_EQ(Scalar(*db, "select count(distinct CLIENT_NAME) from CLIENT").toInt(), n);
        // The sequence moved on with the rows, so new keys do not collide.
        EXPECT_EQ(db->GetGenId("CLIENT_ID"), n + 1);
    }

    // The first passwd reads the new password as a line from stdin. The second sets it with
    // --password and replaces it, so only "second" should verify afterwards.
    EXPECT_EQ(Admin({"passwd", "admin", "--db", path}, "новый пароль\n").Code, 0);
    EXPECT_EQ(Admin({"passwd", "admin", "--db", path, "--password", "second"}).Code, 0);
    // An unknown login is an operational failure: exit 1 and a message naming the login.
    const TRun missing = Admin({"passwd", "nobody", "--db", path, "--password", "x"});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_TRUE(missing.Err.contains("Пользователь с логином \"nobody\" не найден.")) << missing.Err.toStdString();
    {
        std::unique_ptr<TDB> db = OpenSession(path);
        // The stored hash is read straight from USR and checked with VerifyPassword, apart from
        // the login path.
        const QString hash = Scalar(*db, "select USR_PWHASH from USR where USR_LOGIN = 'admin'").toString();
        EXPECT_TRUE(VerifyPassword("second", hash));
        EXPECT_FALSE(VerifyPassword("новый пароль", hash));
        // The password set at creation no longer works, so Login throws ExceptionPos.
        EXPECT_THROW(db->Login("admin", "velmarix"), ExceptionPos);
    }
    // Usage errors exit with 2, apart from 1 for failures while working: a missing path, a
    // non-numeric row count and an unknown command.
    EXPECT_EQ(Admin({"create-db"}).Code, 2);
    EXPECT_EQ(Admin({"create-db", path, "--rows", "many"}).Code, 2);
    EXPECT_EQ(Admin({"drop-db", path}).Code, 2);
    QFile::remove(path);
}

// The administrator's tool: its help and version, a backup and a restore
// that gives a database the check passes and the demo logins work on, the
// check finding what does not agree, and refusals that change nothing.
TEST(AdminTool, BackupRestoreAndCheck)
{
    // Help exits 0 and must list every command and option in the loop, plus the Russian wording
    // checked after it.
    const TRun help = Admin({"--help"});
    EXPECT_EQ(help.Code, 0);
    for (const char *cmd : {"create-db", "backup", "restore", "check", "passwd", "users", "--client-ini", "--version"})
        EXPECT_TRUE(help.Out.contains(cmd)) << cmd;
    EXPECT_TRUE(help.Out.contains("резервная копия")) << help.Out.toStdString();
    const TRun version = Admin({"--version"});
    EXPECT_EQ(version.Code, 0);
    // Only the program name and a leading "0." are pinned, so the rest of the version may change
    // freely.
    EXPECT_TRUE(version.Out.startsWith("velmarix-admin 0.")) << version.Out.toStdString();
    // Each bad invocation must exit 2 and explain itself on stderr: no arguments, an unknown
    // option, an unknown command, backup with one path, and check with two.
    for (const QStringList &bad : {QStringList{}, QStringList{"--no-such-option"}, QStringList{"drop-db", "x"},
                                   QStringList{"backup", "only-one"}, QStringList{"check", "a", "b"}}) {
        const TRun r = Admin(bad);
        EXPECT_EQ(r.Code, 2) << bad.join(' ').toStdString();
        EXPECT_FALSE(r.Err.isEmpty()) << bad.join(' ').toStdString();
    }

    // The backup path gets the ".fbk" suffix passed to FreshTestPath; the two database paths use
    // the default.
    const QString db = FreshTestPath(), backup = FreshTestPath(".fbk"), restored = FreshTestPath();
    ASSERT_EQ(Admin({"create-db", db, "--demo"}).Code, 0);
    const TRun b = Admin({"backup", db, backup});
    ASSERT_EQ(b.Code, 0) << b.Err.toStdString();
    // A backup above 100000 bytes of a demo database shows real content was written, not an empty
    // or stub file.
    EXPECT_GT(QFileInfo(backup).size(), 100000);
    const TRun r = Admin({"restore", backup, restored});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const TRun ok = Admin({"check", restored});
    EXPECT_EQ(ok.Code, 0) << ok.Out.toStdString() << ok.Err.toStdString();
    // Besides exit code 0, the check must print its success wording on stdout.
    EXPECT_TRUE(ok.Out.contains("согласованы")) << ok.Out.toStdString();
    {
        std::unique_ptr<TDB> s = OpenSession(restored);
        // The DEAL counts of the restored and the original database must match. The second session
        // is a temporary and closes at the end of the full expression.
        EXPECT_EQ(Scalar(*s, "select count(*) from DEAL").toInt(),
                  Scalar(*OpenSession(db), "select count(*) from DEAL").toInt());
        // A demo login and the administrator both work on the restored database, each with the
        // right admin flag, on the same session one after the other.
        s->Login("ivanov", "velmarix");
        EXPECT_FALSE(s->CurrentUserAdmin);
        s->Login("admin", "velmarix");
        EXPECT_TRUE(s->CurrentUserAdmin);
    }

    // A restore over an existing database needs --replace and leaves it
    // alone without.
    const QByteArray before = ReadAll(restored);
    // Restoring onto an existing database without --replace is a usage error (2). Its message
    // names the option, and the file's bytes stay the same.
    const TRun refused = Admin({"restore", backup, restored});
    EXPECT_EQ(refused.Code, 2);
    EXPECT_TRUE(refused.Err.contains("--replace")) << refused.Err.toStdString();
    EXPECT_EQ(ReadAll(restored), before);

    // A column nobody described: the check names it and fails; --replace
    // brings the backup's database back.
    {
        // The stray column is added with plain SQL in its own committed transaction, so the
        // separate check process sees it.
        std::unique_ptr<TDB> s = OpenSession(restored);
        s->StartTransaction();
        std::unique_ptr<TIBSQL> q(s->CreateIBSQLC());
        q->SetText("alter table CLIENT add STRAY_NOTE varchar(10)");
        q->ExecQuery();
        s->CommitTransaction();
    }
    // The check fails with 1, names the column on stdout and puts its summary on stderr.
    const TRun bad = Admin({"check", restored});
    EXPECT_EQ(bad.Code, 1);
    EXPECT_TRUE(bad.Out.contains("STRAY_NOTE")) << bad.Out.toStdString();
    EXPECT_TRUE(bad.Err.contains("расходятся")) << bad.Err.toStdString();
    // With --replace the restore overwrites the altered database, and the check passes again.
    EXPECT_EQ(Admin({"restore", backup, restored, "--replace"}).Code, 0);
    EXPECT_EQ(Admin({"check", restored}).Code, 0);

    // Nothing to back up: a Russian error, no file.
    const QString none = FreshTestPath(), noFile = FreshTestPath(".fbk");
    // Backing up a path with no database is an operational failure: exit 1, a stderr starting with
    // the error prefix, and no backup file left.
    const TRun missing = Admin({"backup", none, noFile});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_TRUE(missing.Err.startsWith("Ошибка: ")) << missing.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(noFile));
    // A database where the backup belongs (the arguments swapped): refused
    // before the engine reads it, nothing left behind.
    const QString fromJunk = FreshTestPath();
    // A database given where the backup belongs is a usage error (2), and no output file appears
    // at the target.
    const TRun swapped = Admin({"restore", db, fromJunk});
    EXPECT_EQ(swapped.Code, 2);
    EXPECT_TRUE(swapped.Err.contains("база данных, а не резервная копия")) << swapped.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(fromJunk));
    // A backup file is no database.
    const TRun fine = Admin({"restore", backup, fromJunk});
    EXPECT_EQ(fine.Code, 0) << fine.Err.toStdString();
    QFile::remove(fromJunk);
    // Every file this test created is removed, apart from fromJunk, which was removed above.
    for (const QString &f : {db, backup, restored})
        QFile::remove(f);
}

// Many backups, restores and checks at once, each its own process: every one
// ends with its own exit code (the embedded engine's threads once met the
// program's exit under load and killed it after the work was done).
TEST(AdminTool, ManyAtOnceEndCleanly)
{
    // One database and one backup are made up front. Every process in the phases below reads them
    // or the files made from them.
    const QString db = FreshTestPath(), backup = FreshTestPath(".fbk");
    ASSERT_EQ(Admin({"create-db", db}).Code, 0);
    ASSERT_EQ(Admin({"backup", db, backup}).Code, 0);
    // Six of each gives 18 processes, run as three phases of six.
    constexpr int kEach = 6;
    QStringList restored, copies;
    for (int i = 0; i < kEach; ++i) {
        restored << FreshTestPath();
        copies << FreshTestPath(".fbk");
    }
    // All the processes of one phase run together, then each is waited for.
    const auto phase = [](const std::vector<QStringList> &ACommands) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const QStringList &args : ACommands) {
            // QProcess is a QObject and cannot be copied or moved, so each one is held by
            // unique_ptr inside the vector.
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(QString::fromUtf8(VELMARIX_ADMIN_EXE), args);
        }
        for (size_t i = 0; i < runs.size(); ++i) {
            QProcess &p = *runs[i];
            ASSERT_TRUE(p.waitForFinished(300000)) << ACommands[i].join(' ').toStdString();
            // NormalExit tells a crash apart from a clean exit; the exit code alone cannot show
            // that.
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << ACommands[i].join(' ').toStdString();
            // On a nonzero exit code the command line and the process's stderr go into the failure
            // message.
            EXPECT_EQ(p.exitCode(), 0) << ACommands[i].join(' ').toStdString() << "\n"
                                       << p.readAllStandardError().toStdString();
        }
    };
    // Restores make the databases that the backups read, and the checks run last on those same
    // databases. That is why the phases run in this order.
    std::vector<QStringList> restores, backups, checks;
    for (int i = 0; i < kEach; ++i) {
        restores.push_back({"restore", backup, restored[i]});
        backups.push_back({"backup", restored[i], copies[i]});
        checks.push_back({"check", restored[i]});
    }
    phase(restores);
    phase(backups);
    phase(checks);
    // Each copy made from a restored database must exceed 10000 bytes, showing its backup really
    // wrote data.
    for (int i = 0; i < kEach; ++i)
        EXPECT_GT(QFileInfo(copies[i]).size(), 10000) << copies[i].toStdString();
    // The concatenated list covers every restored database, every copy, and the first database and
    // backup.
    for (const QString &f : restored + copies + QStringList{db, backup})
        QFile::remove(f);
}

// One mistake made by editing the built-in description: the text to find, the text put in its
// place, and a fragment the error message must contain.
struct TBadSource {
    // Label shown by SCOPED_TRACE, so a failing case can be told apart.
    const char *What;
    const char *Find;  // text of the built-in description to replace
    // Text put in place of Find; an empty string deletes it.
    const char *Replace;
    const char *Message;  // part of the expected message
};

// Each case edits the built-in description once, and parsing must fail with a message that starts
// with the line prefix and contains the case's fragment.
TEST(CatalogSource, MistakesInTheDescriptionAreReportedWithTheirLine)
{
    const QString text = QString::fromUtf8(CatalogSourceText());
    // The unedited text must parse, so any failure below comes from that case's single edit.
    ASSERT_NO_THROW(ParseCatalogSource(text));
    const std::vector<TBadSource> cases = {
        {"unknown field type", "field CLIENT_INN   String(12)", "field CLIENT_INN   Text(12)", "неизвестный тип поля"},
        {"string without size", "field CLIENT_INN   String(12)", "field CLIENT_INN   String", "не указан размер"},
        {"link without target", "ref=CLIENT rule=NoAction", "rule=NoAction", "ref= и rule="},
        {"link to nowhere", "ref=CLIENT rule=NoAction", "ref=CLIENTS rule=NoAction", "неизвестный объект CLIENTS"},
        {"unknown formula function", "Mul(DEALPROD_CNT, DEALPROD_PRICE)", "Pow(DEALPROD_CNT, 2)",
         "неизвестная функция"},
        {"formula column missing", "Mul(DEALPROD_CNT, DEALPROD_PRICE)", "Mul(DEALPROD_CNT, DEALPROD_COST)",
         "нет поля DEALPROD_COST"},
        {"path through a non-link", "DEAL_ID>CURR_ID, DEAL_ID>DEAL_DATE", "DEALPROD_CNT>CURR_ID, DEAL_ID>DEAL_DATE",
         "не ссылка"},
        {"sum of another type", "agr=PRODSHIP.DEALPROD_ID:PRODSHIP_CNT", "agr=PRODSHIP.DEALPROD_ID:PRODSHIP_ID",
         "того же типа"},
        {"duplicate link id", "dep=DealShip", "dep=DealPaym", "уже занят"},
        {"template count", "templ=\"№%s от %s\" show=DEALSHIP_NUM,DEALSHIP_DATE",
         "templ=\"№%s\" show=DEALSHIP_NUM,DEALSHIP_DATE", "число %s"},
        {"bad identifier", "field CLIENT_INN ", "field CLIENT-INN ", "недопустимое имя"},
        {"missing code row", "code FLDTYPE Date        \"Дата\"", "", "нет строки кода FLDTYPE \"Date\""},
        {"unknown code", "code ACC Detail", "code ACC Owner", "не известен системе"},
        {"row of an unknown column", "CLIENT_INN=7701234567", "CLIENT_TAX=7701234567", "нет столбца CLIENT_TAX"},
        {"unclosed quote", "USRGRP_NAME=\"Склад\"", "USRGRP_NAME=\"Склад", "не закрыта кавычка"},
    };
    for (const TBadSource &c : cases) {
        SCOPED_TRACE(c.What);
        // The find text must be present, since the replacement below uses its index. Without this,
        // a case whose Find is missing would not test its mistake.
        ASSERT_TRUE(text.contains(QString::fromUtf8(c.Find))) << c.Find;
        QString bad = text;
        const QString find = QString::fromUtf8(c.Find);
        // Only the first occurrence is replaced, at its index. QString::replace(find, ...) would
        // change every occurrence.
        bad.replace(bad.indexOf(find), find.size(), QString::fromUtf8(c.Replace));
        try {
            ParseCatalogSource(bad);
            ADD_FAILURE() << "accepted";
        } catch (const ExceptionPos &e) {
            // Only the prefix and a fragment are checked, not the line number or the full message.
            EXPECT_TRUE(e.Message().startsWith("Описание базы данных, строка ")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Message))) << e.Message().toStdString();
        }
    }
}

// The built-in description with LINES added at its end, and the number of the
// first added line.
QString WithLines(const char *ALines, int *AFirstLine)
{
    const QString text = QString::fromUtf8(CatalogSourceText());
    *AFirstLine = int(text.count(QLatin1Char('\n'))) + 2;
    return text + QLatin1Char('\n') + QString::fromUtf8(ALines);
}

// Gives the parse error's message, or the "<accepted>" marker when nothing was thrown, so
// acceptance shows up as a readable mismatch in EXPECT_EQ.
QString ParseError(const QString &AText)
{
    try {
        ParseCatalogSource(AText);
    } catch (const ExceptionPos &e) {
        return e.Message();
    }
    return QStringLiteral("<accepted>");
}

struct TBadLines {
    const char *Lines;    // added at the end of the built-in description
    int At;               // the added line the message names (1 = first); 0: line 0; -1: no line
    const char *Message;  // the whole message after "строка N: "
};

// Each case adds lines after the built-in description, and the complete message, including its
// line number, must match exactly.
TEST(CatalogSource, EveryMistakeHasItsOwnMessage)
{
// A one-line object declaration put before field cases. The field then sits on the second added
// line, which is why those cases mostly use At 2.
#define OBJ "object TST \"Тест\" \"Тесты\"\n"
    // The cases are grouped by statement kind, then the checks over the whole description. A later
    // line in a case (At 3) shows the error names the offending line, not the statement's first.
    const std::vector<TBadLines> cases = {
        // words and quotes
        {"domain TST \"integer", 1, "не закрыта кавычка."},
        {"domains TST \"integer\"", 1, "неизвестное слово \"domains\"."},
        {"# a comment\n\n  grants admin *", 3, "неизвестное слово \"grants\"."},
        // domain, code
        {"domain TST", 1, "ожидается: domain ИМЯ \"тип\"."},
        {"domain TST \"integer\" \"x\"", 1, "ожидается: domain ИМЯ \"тип\"."},
        {"domain T-1 \"integer\"", 1, "недопустимое имя \"T-1\"."},
        {"code FLDTYPE PK", 1, "ожидается: code ТАБЛИЦА ИДЕНТИФИКАТОР \"Название\"."},
        {"code NOSUCH PK \"x\"", 1, "ожидается: code ТАБЛИЦА ИДЕНТИФИКАТОР \"Название\"."},
        {"code FLDTYPE Text \"Текст\"", 1, "идентификатор \"Text\" не известен системе."},
        // object
        {"object", 1, "не указана таблица объекта."},
        {"object sys", 1, "ожидается: object ТАБЛИЦА \"Название\" \"Название для списков\"."},
        {"object CLIENT \"a\" \"b\"", 1, "объект CLIENT описан дважды."},
        {"object CLIENT \"a\"", 1, "объект CLIENT описан дважды."},
        {"object TST \"Тест\"", 1, "ожидается: object ТАБЛИЦА \"Название\" \"Название для списков\"."},
        {"object T-1 \"a\" \"b\"", 1, "недопустимое имя \"T-1\"."},
        {"object TST \"a\" \"b\" big", 1, "неизвестный признак объекта \"big\"."},
        // field
        {"field TST_A String(5) \"a\"", 1, "поле вне объекта."},
        {OBJ "domain TSTD \"integer\"\nfield TST_A String(5) \"a\"", 3, "поле вне объекта."},
        {OBJ "field TST_A String(5)", 2, "ожидается: field СТОЛБЕЦ ТИП \"Название\"."},
        {OBJ "field TST-A String(5) \"a\"", 2, "недопустимое имя \"TST-A\"."},
        {OBJ "field TST_A String(5) \"a\"\nfield TST_A Integ \"b\"", 3, "поле TST.TST_A описано дважды."},
        {OBJ "field TST_ID Integ \"a\"", 2, "поле TST.TST_ID описано дважды."},
        {"object CLIENT\nfield CLIENT_INN String(5) \"x\"", 2, "поле CLIENT.CLIENT_INN описано дважды."},
        {OBJ "field TST_A Text(5) \"a\"", 2, "неизвестный тип поля \"Text(5)\"."},
        {OBJ "field TST_A PK \"a\"", 2, "неизвестный тип поля \"PK\"."},
        {OBJ "field TST_A String(x) \"a\"", 2, "неизвестный тип поля \"String(x)\"."},
        {OBJ "field TST_A String \"a\"", 2, "у строкового поля не указан размер."},
        {OBJ "field TST_A ObjTempl(0) \"a\"", 2, "у строкового поля не указан размер."},
        {OBJ "field TST_A Integ \"a\" big", 2, "неизвестный признак \"big\"."},
        {OBJ "field TST_A FK \"a\" ref=CLIENT rule=Restrict", 2, "неизвестное правило связи \"Restrict\"."},
        {OBJ "field TST_A Num182 \"a\" agr=DEAL.DEAL_SUM", 2, "сумма записывается как ТАБЛИЦА.ССЫЛКА:ПОЛЕ."},
        {OBJ "field TST_A Integ \"a\" size=5", 2, "неизвестный параметр \"size\"."},
        {OBJ "field TST_A FK \"a\" ref=CLIENT", 2, "у ссылки не указаны ref= и rule=."},
        {OBJ "field TST_A FK \"a\" rule=Cascade", 2, "у ссылки не указаны ref= и rule=."},
        {OBJ "field TST_A Integ \"a\" ref=CLIENT", 2, "ref= допустим только у ссылки."},
        {OBJ "field TST_A Formula \"a\" frml=\"CurD()\"", 2, "поле типа формула бывает только виртуальным."},
        // table, card, filter, row, grant
        {"table TstT on=CLIENT", 1, "ожидается: table ИДЕНТИФИКАТОР on=|link= \"Название\" cols=...."},
        {"table TstT link=DEAL \"x\"", 1, "связь записывается как ТАБЛИЦА.СТОЛБЕЦ."},
        {"table TstT link=DEAL.CLIENT_ID.X \"x\"", 1, "связь записывается как ТАБЛИЦА.СТОЛБЕЦ."},
        {"card TstC on=CLIENT", 1, "ожидается: card ИДЕНТИФИКАТОР on= \"Название\" ctrls=...."},
        {"filter TstF on=CLIENT tbl=Main", 1, "ожидается: filter ИДЕНТИФИКАТОР on= tbl= \"Название\" tree=...."},
        {"filter TstF on=CLIENT tbl=Main \"x\" tree=\"Equal(CLIENT_ID\"", -1,
         "Ошибка в выражении \"Equal(CLIENT_ID\" в позиции 16."},
        {"filter TstF on=CLIENT tbl=Main \"x\"", -1, "Ошибка в выражении \"\" в позиции 1."},
        {"row", 1, "ожидается: row ТАБЛИЦА СТОЛБЕЦ=ЗНАЧЕНИЕ ...."},
        {"row CLIENT extra CLIENT_NAME=x", 1, "ожидается: row ТАБЛИЦА СТОЛБЕЦ=ЗНАЧЕНИЕ ...."},
        {"grant admin", 1, "ожидается: grant ЛОГИН ТАБЛИЦА noown= own= ...."},
        {"grant admin CLIENT noown=Some", 1, "неизвестный уровень доступа \"Some\"."},
        {"grant admin CLIENT noown=Full own=Some", 1, "неизвестный уровень доступа \"Some\"."},
        // checks of the whole description
        {OBJ "field TST_A FK \"a\" ref=NOSUCH rule=Cascade", 2, "ссылка на неизвестный объект NOSUCH."},
        {OBJ
         "field TST_A FK \"a\" ref=CLIENT rule=Cascade dep=TstA\nfield TST_B FK \"b\" ref=CLIENT rule=Cascade dep=TstA",
         3, "идентификатор связи \"TstA\" уже занят."},
        {OBJ "field TST_S Num182 \"a\" agr=CLIENT.CLIENT_ID:CLIENT_INN", 2,
         "сумма должна идти по ссылке подчинённого объекта на этот объект."},
        {OBJ "field TST_S Num182 \"a\" agr=NOSUCH.TST_ID:TSTC_N", 2,
         "сумма должна идти по ссылке подчинённого объекта на этот объект."},
        {OBJ "field TST_S Num182 \"a\" agr=TSTC.TST_ID:TSTC_N\nobject TSTC \"c\" \"d\"\n"
             "field TST_ID FK \"t\" ref=TST rule=Cascade\nfield TSTC_N Integ \"n\"",
         2, "суммируемое поле должно быть того же типа."},
        {OBJ "field TST_F Formula \"f\" virt frml=\"Pow(1)\"", 2, "неизвестная функция формулы \"Pow\"."},
        {OBJ "field TST_F Formula \"f\" virt frml=\"Add(TST_X, 1)\"", 2, "в объекте TST нет поля TST_X."},
        {OBJ "field TST_N Integ \"n\"\nfield TST_F Formula \"f\" virt frml=\"Add(TST_N>X, 1)\"", 3,
         "поле TST.TST_N не ссылка, путь продолжить нельзя."},
        {OBJ "field TST_F Formula \"f\" virt frml=\"Add(\"", -1, "Ошибка в выражении \"Add(\" в позиции 5."},
        {"object TST \"a\" \"b\" hastree", 1, "у иерархического объекта TST должна быть одна ссылка на иерархию."},
        {"object TST \"a\" \"b\" templ=\"%s %s\"", 1, "число %s в шаблоне не равно числу полей шаблона."},
        {"object TST \"a\" \"b\" show=TST_X", 1, "в объекте TST нет поля TST_X."},
        {"table TstT on=NOSUCH \"x\"", 1, "таблица указана для неизвестного объекта."},
        {"table TstT link=CLIENT.CLIENT_INN \"x\"", 1, "связь таблицы не найдена."},
        {"table TstT on=CLIENT \"x\" cols=CLIENT_X", 1, "в объекте CLIENT нет поля CLIENT_X."},
        {"card TstC on=NOSUCH \"x\"", 1, "карточка указана для неизвестного объекта."},
        {"card TstC on=CLIENT \"x\" ctrls=CLIENT_X", 1, "на карточке неизвестное поле CLIENT_X."},
        {"card TstC on=none \"x\" ctrls=CLIENT_NAME", 1, "на карточке неизвестное поле CLIENT_NAME."},
        {"filter TstF on=NOSUCH tbl=Main \"x\" tree=\"Equal(A)\"", 1, "фильтр указан для неизвестного объекта."},
        {"filter TstF on=CLIENT tbl=Main \"x\" tree=\"Like(CLIENT_NAME)\"", 1, "неизвестный тип условия \"Like\"."},
        {"filter TstF on=CLIENT tbl=Main \"x\" tree=\"Equal(CLIENT_X)\"", 1, "в объекте CLIENT нет поля CLIENT_X."},
        {"row NOSUCH A=1", 1, "строка неизвестной таблицы NOSUCH."},
        {"row CLIENT key=admin CLIENT_NAME=x", 1, "ключ строки \"admin\" уже занят."},
        {"row CLIENT CLIENT_ID=5", 1, "в таблице CLIENT нет столбца CLIENT_ID для записи."},
        {"grant admin NOSUCH noown=Full", 1, "права на неизвестный объект NOSUCH."},
    };
#undef OBJ
    // The trace shows the added lines of the failing case.
    for (const TBadLines &c : cases) {
        SCOPED_TRACE(c.Lines);
        int first = 0;
        const QString text = WithLines(c.Lines, &first);
        const QString msg = QString::fromUtf8(c.Message);
        const QString expected =
            c.At < 0
                ? msg
                : QStringLiteral("Описание базы данных, строка %1: %2").arg(c.At == 0 ? 0 : first + c.At - 1).arg(msg);
        // Comparing std::string values makes gtest print both messages as text on failure.
        EXPECT_EQ(ParseError(text).toStdString(), expected.toStdString());
    }

    // A code row the system needs but the description lacks names no line.
    QString text = QString::fromUtf8(CatalogSourceText());
    // The exact spacing inside the row matters, since it must match the built-in text character
    // for character.
    const QString codeRow = QStringLiteral("code FLDTYPE Date        \"Дата\"");
    ASSERT_TRUE(text.contains(codeRow));
    text.replace(codeRow, QString());
    EXPECT_EQ(ParseError(text).toStdString(),
              std::string("Описание базы данных, строка 0: нет строки кода FLDTYPE \"Date\"."));
}

// One added description uses every statement kind and most options, and the parsed structure is
// checked field by field.
TEST(CatalogSource, EveryStatementGivesWhatItDescribes)
{
    int first = 0;
    const QString text =
        WithLines("domain TSTDOM \"varchar(5)\"\n"
                  "code FLDTYPE String \"Строка 2\" sql=\"x y\"\n"
                  "object TSTG \"Группа\" \"Группы\" meta sys tree\n"
                  "object TST \"Тест\" \"Тесты\" ref hastree templ=\"%s (%s)\" show=TST_CODE,TSTG_ID>TSTG_NAME\n"
                  "field TST_CODE String(10) \"Код\" notnull unique sid=Name\n"
                  "field TSTG_ID FK \"Группа\" ref=TSTG rule=SetNull dep=TstGrp depcapt=\"Тесты группы\" det main "
                  "deltr roadd roedt\n"
                  "field TST_SUM Num182 \"Сумма\" def0 acc meta hidden agr=TSTL.TST_ID:TSTL_SUM\n"
                  "field TST_F Formula \"Ф\" virt frml=\"Mul(TST_SUM, Rate(TSTG_ID>TSTG_LFT, -2))\"\n"
                  "object TSTL \"Строка\" \"Строки\" sys\n"
                  "field TST_ID FK \"Тест\" notnull ref=TST rule=Cascade  # the owner\n"
                  "field TSTL_SUM Num182 \"Сумма\"\n"
                  "object TST\n"
                  "field TST_NOTE String(200) \"Примечание \\\"в кавычках\\\"\"\n"
                  "table TstT link=TSTL.TST_ID \"Строки теста\" cols=TSTL_SUM dev\n"
                  "table TstM on=TST \"Тесты\" cols=TST_CODE,TSTG_ID>TSTG_NAME\n"
                  "card TstC on=none \"Ввод\" ctrls=edit:Name:\"Значение\"\n"
                  "card TstD on=TST \"Тест\" ctrls=TST_CODE,TST_NOTE\n"
                  "filter TstF on=TST tbl=TstM \"Фильтр\" tree=\"And(Grp:Equal(TSTG_ID), Containing(TST_CODE))\"\n"
                  "row TSTG key=tg1 TSTG_NAME=\"Первая группа\"\n"
                  "row TST key=t1 parent=tg1 password=x TST_CODE=\"A 1\" TSTG_ID=@tg1\n"
                  "grant admin TST noown=ReadCard own=Edit add tree grp.all=Full usr.admin=NoAccess\n",
                  &first);
    const TCatalogSource src = ParseCatalogSource(text);

    // back() is used for domains and codes because the added statements come after the built-in
    // ones.
    ASSERT_FALSE(src.Domains.empty());
    EXPECT_EQ(src.Domains.back().Name, "TSTDOM");
    EXPECT_EQ(src.Domains.back().Type, "varchar(5)");
    ASSERT_FALSE(src.Codes.empty());
    EXPECT_EQ(src.Codes.back().Table, "FLDTYPE");
    EXPECT_EQ(src.Codes.back().SId, "String");
    EXPECT_EQ(src.Codes.back().Capt, "Строка 2");
    EXPECT_EQ(src.Codes.back().SQL, "x y");

    // TSTG is declared on the third added line, so its Line is first + 2.
    const TSrcObject *g = src.ObjectByTable("TSTG");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Line, first + 2);
    EXPECT_EQ(g->Capt, "Группа");
    EXPECT_EQ(g->Capt2, "Группы");
    EXPECT_TRUE(g->Meta && g->Sys && g->Tree && !g->Ref && !g->HasTree);
    // TSTG was declared without show= or templ=, yet it gets TSTG_NAME and "%s".
    EXPECT_EQ(g->Show, QStringList{"TSTG_NAME"});
    EXPECT_EQ(g->Templ, "%s");
    // A "tree" object gets four fields it never declared: a key, a left code, a right code and a
    // name. All four carry the object's line and the Sys flag.
    ASSERT_EQ(g->Fields.size(), 4u);
    const char *const treeFields[][3] = {{"TSTG_ID", "", "Код"},
                                         {"TSTG_LFT", "Lft", "Левый код"},
                                         {"TSTG_RGT", "Rgt", "Правый код"},
                                         {"TSTG_NAME", "Name", "Название"}};
    for (size_t i = 0; i < 4; ++i) {
        const TSrcField &f = *g->Fields[i];
        EXPECT_EQ(f.Field, treeFields[i][0]);
        EXPECT_EQ(f.SId, treeFields[i][1]);
        EXPECT_EQ(f.Capt, QString::fromUtf8(treeFields[i][2]));
        EXPECT_TRUE(f.Sys);
        EXPECT_EQ(f.Line, first + 2);
    }
    // The generated fields differ in type, flags and size: only the name field has a size (50) and
    // may be null.
    EXPECT_EQ(g->Fields[0]->Type, ftPK);
    EXPECT_TRUE(g->Fields[0]->NotNull && g->Fields[0]->RoAdd && g->Fields[0]->RoEdt && !g->Fields[0]->Meta);
    EXPECT_EQ(g->Fields[1]->Type, ftInt);
    EXPECT_TRUE(g->Fields[1]->NotNull && g->Fields[1]->Meta && g->Fields[1]->Size == 0);
    EXPECT_EQ(g->Fields[3]->Type, ftString);
    EXPECT_TRUE(!g->Fields[3]->NotNull && !g->Fields[3]->Meta && g->Fields[3]->Size == 50);

    const TSrcObject *o = src.ObjectByTable("TST");
    ASSERT_TRUE(o);
    // The flags given on this object's line come through, and the ones not given stay off.
    EXPECT_TRUE(o->Ref && o->HasTree && !o->Tree && !o->Meta && !o->Sys);
    EXPECT_EQ(o->Templ, "%s (%s)");
    EXPECT_EQ(o->Show, (QStringList{"TST_CODE", "TSTG_ID>TSTG_NAME"}));
    QStringList names;
    for (const auto &f : o->Fields)
        names << f->Field;
    // TST_ID comes first though it was never declared. TST_NOTE comes last because the later bare
    // "object TST" line reopens the object and adds to it.
    EXPECT_EQ(names, (QStringList{"TST_ID", "TST_CODE", "TSTG_ID", "TST_SUM", "TST_F", "TST_NOTE"}));
    const TSrcField *code = o->FieldByName("TST_CODE");
    EXPECT_EQ(code->Type, ftString);
    EXPECT_EQ(code->Size, 10);
    EXPECT_EQ(code->Capt, "Код");
    EXPECT_EQ(code->SId, "Name");
    // TST_CODE is the fifth added line, so first + 4.
    EXPECT_EQ(code->Line, first + 4);
    EXPECT_TRUE(code->NotNull && code->Unique && !code->Sys && !code->Def0 && !code->Virt);
    // Lookup by the sid= value gives the same field pointer as lookup by name.
    EXPECT_EQ(o->FieldBySId("Name"), code);
    const TSrcField *link = o->FieldByName("TSTG_ID");
    EXPECT_EQ(link->Type, ftFK);
    EXPECT_EQ(link->Ref, "TSTG");
    EXPECT_EQ(link->Rule, fkSetNull);
    EXPECT_EQ(link->DepSId, "TstGrp");
    EXPECT_EQ(link->DepCapt, "Тесты группы");
    // The trailing words on the link's line become flags. notnull was not given, so NotNull stays
    // false.
    EXPECT_TRUE(link->Det && link->Main && link->DelTr && link->RoAdd && link->RoEdt && !link->NotNull);
    const TSrcField *sum = o->FieldByName("TST_SUM");
    EXPECT_EQ(sum->Type, ftNum182);
    EXPECT_TRUE(sum->Def0 && sum->Acc && sum->Meta && sum->Hidden && !sum->Unique);
    // agr=TSTL.TST_ID:TSTL_SUM is split into the child table, the child's link field and the
    // summed field.
    EXPECT_EQ(sum->AgrTable, "TSTL");
    EXPECT_EQ(sum->AgrChildField, "TST_ID");
    EXPECT_EQ(sum->AgrField, "TSTL_SUM");
    const TSrcField *frml = o->FieldByName("TST_F");
    EXPECT_EQ(frml->Type, ftFormula);
    EXPECT_TRUE(frml->Virt);
    EXPECT_EQ(frml->FormulaText, "Mul(TST_SUM, Rate(TSTG_ID>TSTG_LFT, -2))");
    // The formula is kept as text and also parsed into a tree: Mul with a path child and a nested
    // Rate call.
    ASSERT_TRUE(frml->Formula);
    EXPECT_EQ(frml->Formula->Func, "Mul");
    ASSERT_EQ(frml->Formula->Children.size(), 2u);
    EXPECT_EQ(frml->Formula->Children[0].Path, QStringList{"TST_SUM"});
    const TSrcTreeNode &rate = frml->Formula->Children[1];
    EXPECT_EQ(rate.Func, "Rate");
    ASSERT_EQ(rate.Children.size(), 2u);
    EXPECT_EQ(rate.Children[0].Path, (QStringList{"TSTG_ID", "TSTG_LFT"}));
    // A numeric literal such as -2 is stored as Value with an empty Path, while field references
    // fill Path split at '>'.
    EXPECT_EQ(rate.Children[1].Value, "-2");
    EXPECT_TRUE(rate.Children[1].Path.isEmpty());
    const TSrcField *note = o->FieldByName("TST_NOTE");
    // Backslash-escaped quotes in a caption are stored as plain quote characters.
    EXPECT_EQ(note->Capt, "Примечание \"в кавычках\"");
    EXPECT_EQ(note->Size, 200);
    EXPECT_EQ(note->Line, first + 12);

    const TSrcObject *l = src.ObjectByTable("TSTL");
    ASSERT_TRUE(l);
    // Declaring TSTL "sys" marks the fields declared under it as Sys.
    EXPECT_TRUE(l->FieldByName("TST_ID")->Sys && l->FieldByName("TSTL_SUM")->Sys);
    EXPECT_EQ(l->FieldByName("TST_ID")->Rule, fkCascade);
    // LinkBySId returns the link field and reports through the out-parameter the object that holds
    // it, here TST.
    TSrcObject *child = nullptr;
    EXPECT_EQ(src.LinkBySId("TstGrp", &child), link);
    EXPECT_EQ(child, o);

    ASSERT_GE(src.Tables.size(), 2u);
    // The two added tables are the last two in the list, in source order.
    const TSrcTable &tt = src.Tables[src.Tables.size() - 2];
    EXPECT_EQ(tt.SId, "TstT");
    EXPECT_EQ(tt.Capt, "Строки теста");
    // A table declared with link= has an empty On and carries the link's table and field instead.
    EXPECT_TRUE(tt.On.isEmpty());
    EXPECT_EQ(tt.LinkTable, "TSTL");
    EXPECT_EQ(tt.LinkField, "TST_ID");
    EXPECT_EQ(tt.Cols, QStringList{"TSTL_SUM"});
    EXPECT_TRUE(tt.Dev);
    EXPECT_EQ(tt.Line, first + 13);
    const TSrcTable &tm = src.Tables.back();
    EXPECT_EQ(tm.On, "TST");
    EXPECT_TRUE(tm.LinkTable.isEmpty() && !tm.Dev);
    EXPECT_EQ(tm.Cols, (QStringList{"TST_CODE", "TSTG_ID>TSTG_NAME"}));

    ASSERT_GE(src.Cards.size(), 2u);
    const TSrcCard &cc = src.Cards[src.Cards.size() - 2];
    EXPECT_EQ(cc.SId, "TstC");
    EXPECT_EQ(cc.Capt, "Ввод");
    EXPECT_TRUE(cc.On.isEmpty());
    // The quotes around the control's caption are dropped, leaving edit:Name:Значение as one
    // string.
    EXPECT_EQ(cc.Ctrls, QStringList{"edit:Name:Значение"});
    EXPECT_EQ(cc.Line, first + 15);
    EXPECT_EQ(src.Cards.back().On, "TST");
    EXPECT_EQ(src.Cards.back().Ctrls, (QStringList{"TST_CODE", "TST_NOTE"}));

    ASSERT_FALSE(src.Filters.empty());
    // The last filter is the added one, on the eighteenth added line.
    const TSrcFilter &f = src.Filters.back();
    EXPECT_EQ(f.SId, "TstF");
    EXPECT_EQ(f.Capt, "Фильтр");
    EXPECT_EQ(f.On, "TST");
    EXPECT_EQ(f.TblSId, "TstM");
    EXPECT_EQ(f.Line, first + 17);
    ASSERT_TRUE(f.Tree);
    EXPECT_EQ(f.Tree->Func, "And");
    ASSERT_EQ(f.Tree->Children.size(), 2u);
    // A "Grp:" prefix before a condition becomes that node's SId, and the condition's function
    // follows it.
    EXPECT_EQ(f.Tree->Children[0].SId, "Grp");
    EXPECT_EQ(f.Tree->Children[0].Func, "Equal");
    ASSERT_EQ(f.Tree->Children[0].Children.size(), 1u);
    EXPECT_EQ(f.Tree->Children[0].Children[0].Path, QStringList{"TSTG_ID"});
    EXPECT_EQ(f.Tree->Children[1].Func, "Containing");

    ASSERT_GE(src.Rows.size(), 2u);
    // The first row in the list is not marked demo, while the rows added here are.
    EXPECT_FALSE(src.Rows.front().Demo);
    const TSrcRow &rg = src.Rows[src.Rows.size() - 2];
    EXPECT_EQ(rg.Table, "TSTG");
    EXPECT_EQ(rg.Key, "tg1");
    EXPECT_TRUE(rg.Demo);
    // Row values keep their source order as pairs. The "@tg1" reference is kept as text, not
    // resolved.
    EXPECT_EQ(rg.Values, (QList<QPair<QString, QString>>{{"TSTG_NAME", "Первая группа"}}));
    const TSrcRow &rt = src.Rows.back();
    EXPECT_EQ(rt.Key, "t1");
    EXPECT_EQ(rt.Parent, "tg1");
    EXPECT_EQ(rt.Password, "x");
    EXPECT_EQ(rt.Values, (QList<QPair<QString, QString>>{{"TST_CODE", "A 1"}, {"TSTG_ID", "@tg1"}}));
    EXPECT_EQ(rt.Line, first + 19);

    ASSERT_GE(src.Grants.size(), 2u);
    EXPECT_FALSE(src.Grants.front().Demo);
    const TSrcGrant &gr = src.Grants.back();
    EXPECT_EQ(gr.Login, "admin");
    EXPECT_EQ(gr.Table, "TST");
    EXPECT_EQ(gr.NoOwn, "ReadCard");
    EXPECT_EQ(gr.Own, "Edit");
    // The grant's words add and tree become flags. grp.all= and usr.admin= become lists of name
    // and level pairs.
    EXPECT_TRUE(gr.Add && gr.Tree && gr.Demo);
    EXPECT_EQ(gr.Grp, (QList<QPair<QString, QString>>{{"all", "Full"}}));
    EXPECT_EQ(gr.Usr, (QList<QPair<QString, QString>>{{"admin", "NoAccess"}}));
    EXPECT_EQ(gr.Line, first + 20);
}

}  // namespace
