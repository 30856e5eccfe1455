// The creation tool itself: refusing to overwrite, the plain and the bulk
// database, passwords, and the checks of the description.

#include "dbtestutil.h"
#include "dbcreate/catsource.h"
#include "dbcreate/dbcreate.h"
#include "db/password.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace {

struct TRun {
    int Code;
    QString Out, Err;
};

TRun Admin(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QString::fromUtf8(VELMARIX_ADMIN_EXE), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(300000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    try {
        CreateVelmarixDatabase(o);
        ADD_FAILURE() << "created over an existing file";
    } catch (const ExceptionPos &e) {
        EXPECT_EQ(e.Message(), QString("Файл \"%1\" уже существует. База данных не создана, файл не изменён.").arg(path));
    }
    EXPECT_EQ(ReadAll(path), content);

    const TRun r = Admin({"create-db", path, "--demo"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains("уже существует")) << r.Err.toStdString();
    EXPECT_EQ(ReadAll(path), content);
    QFile::remove(path);
}

TEST(CreateDb, PlainDatabaseHasTheCatalogueAndOnlyTheAdministrator)
{
    const QString path = FreshTestPath();
    const TRun r = Admin({"create-db", path});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    {
        std::unique_ptr<TDB> db = OpenSession(path);
        EXPECT_EQ(Scalar(*db, "select list(USR_LOGIN) from USR"), Variant("admin"));
        for (const char *t : {"CLIENT", "PROD", "DEAL", "DEALPROD", "CURR", "CURRATE"})
            EXPECT_EQ(Scalar(*db, QString("select count(*) from %1").arg(t)).toInt(), 0) << t;
        EXPECT_GT(Scalar(*db, "select count(*) from OBJ").toInt(), 30);
        EXPECT_EQ(Scalar(*db, "select count(*) from USRGRP").toInt(), 2);
        db->Login("admin", "velmarix");
        EXPECT_TRUE(db->CurrentUserAdmin);
    }
    QFile::remove(path);
}

TEST(CreateDb, BulkRowsAndPasswords)
{
    const QString path = FreshTestPath();
    const int n = 50000;
    QElapsedTimer t;
    t.start();
    const TRun r = Admin({"create-db", "--rows", QString::number(n), path});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    std::printf("created with %d bulk rows in %.1f s\n", n, double(t.elapsed()) / 1000.0);
    {
        std::unique_ptr<TDB> db = OpenSession(path);
        EXPECT_EQ(Scalar(*db, "select count(*) from CLIENT").toInt(), n);
        EXPECT_EQ(Scalar(*db, "select count(distinct CLIENT_NAME) from CLIENT").toInt(), n);
        // The sequence moved on with the rows, so new keys do not collide.
        EXPECT_EQ(db->GetGenId("CLIENT_ID"), n + 1);
    }

    EXPECT_EQ(Admin({"passwd", "admin", "--db", path}, "новый пароль\n").Code, 0);
    EXPECT_EQ(Admin({"passwd", "admin", "--db", path, "--password", "second"}).Code, 0);
    const TRun missing = Admin({"passwd", "nobody", "--db", path, "--password", "x"});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_TRUE(missing.Err.contains("Пользователь с логином \"nobody\" не найден.")) << missing.Err.toStdString();
    {
        std::unique_ptr<TDB> db = OpenSession(path);
        const QString hash = Scalar(*db, "select USR_PWHASH from USR where USR_LOGIN = 'admin'").toString();
        EXPECT_TRUE(VerifyPassword("second", hash));
        EXPECT_FALSE(VerifyPassword("новый пароль", hash));
        EXPECT_THROW(db->Login("admin", "velmarix"), ExceptionPos);
    }
    EXPECT_EQ(Admin({"create-db"}).Code, 2);
    EXPECT_EQ(Admin({"create-db", path, "--rows", "many"}).Code, 2);
    EXPECT_EQ(Admin({"drop-db", path}).Code, 2);
    QFile::remove(path);
}

struct TBadSource {
    const char *What;
    const char *Find;     // text of the built-in description to replace
    const char *Replace;
    const char *Message;  // part of the expected message
};

TEST(CatalogSource, MistakesInTheDescriptionAreReportedWithTheirLine)
{
    const QString text = QString::fromUtf8(CatalogSourceText());
    ASSERT_NO_THROW(ParseCatalogSource(text));
    const std::vector<TBadSource> cases = {
        {"unknown field type", "field CLIENT_INN   String(12)", "field CLIENT_INN   Text(12)", "неизвестный тип поля"},
        {"string without size", "field CLIENT_INN   String(12)", "field CLIENT_INN   String", "не указан размер"},
        {"link without target", "ref=CLIENT rule=NoAction", "rule=NoAction", "ref= и rule="},
        {"link to nowhere", "ref=CLIENT rule=NoAction", "ref=CLIENTS rule=NoAction", "неизвестный объект CLIENTS"},
        {"unknown formula function", "Mul(DEALPROD_CNT, DEALPROD_PRICE)", "Pow(DEALPROD_CNT, 2)", "неизвестная функция"},
        {"formula column missing", "Mul(DEALPROD_CNT, DEALPROD_PRICE)", "Mul(DEALPROD_CNT, DEALPROD_COST)", "нет поля DEALPROD_COST"},
        {"path through a non-link", "DEAL_ID>CURR_ID, DEAL_ID>DEAL_DATE", "DEALPROD_CNT>CURR_ID, DEAL_ID>DEAL_DATE", "не ссылка"},
        {"sum of another type", "agr=PRODSHIP.DEALPROD_ID:PRODSHIP_CNT", "agr=PRODSHIP.DEALPROD_ID:PRODSHIP_ID", "того же типа"},
        {"duplicate link id", "dep=DealShip", "dep=DealPaym", "уже занят"},
        {"template count", "templ=\"№%s от %s\" show=DEALSHIP_NUM,DEALSHIP_DATE", "templ=\"№%s\" show=DEALSHIP_NUM,DEALSHIP_DATE", "число %s"},
        {"bad identifier", "field CLIENT_INN ", "field CLIENT-INN ", "недопустимое имя"},
        {"missing code row", "code FLDTYPE Date        \"Дата\"", "", "нет строки кода FLDTYPE \"Date\""},
        {"unknown code", "code ACC Detail", "code ACC Owner", "не известен системе"},
        {"row of an unknown column", "CLIENT_INN=7701234567", "CLIENT_TAX=7701234567", "нет столбца CLIENT_TAX"},
        {"unclosed quote", "USRGRP_NAME=\"Склад\"", "USRGRP_NAME=\"Склад", "не закрыта кавычка"},
    };
    for (const TBadSource &c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(text.contains(QString::fromUtf8(c.Find))) << c.Find;
        QString bad = text;
        const QString find = QString::fromUtf8(c.Find);
        bad.replace(bad.indexOf(find), find.size(), QString::fromUtf8(c.Replace));
        try {
            ParseCatalogSource(bad);
            ADD_FAILURE() << "accepted";
        } catch (const ExceptionPos &e) {
            EXPECT_TRUE(e.Message().startsWith("Описание базы данных, строка ")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Message))) << e.Message().toStdString();
        }
    }
}

} // namespace
