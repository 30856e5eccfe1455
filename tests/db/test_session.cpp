/*
 * Tests how the session reads client.ini, which names count as identifiers, and how a TDB session
 * behaves against a local database file. SessionTest makes an empty database for each test and
 * writes an ini that names it. It connects and creates table T and sequence T_ID in a committed
 * write transaction. Its tests then check the read and write transactions, sequences,
 * disconnecting and reconnecting, and failed connects. The global DB points at the fixture's
 * session only while that session exists.
 */
#include "db/tdb.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Writes the bytes unchanged to a new test path and returns that path, so each case reads a file
// of its own.
QString writeIni(const QByteArray &text)
{
    const QString path = FreshTestPath(QStringLiteral(".ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// One row of the table below: a trace label, the file text, and the database name and the ordered
// parameter list the reader must produce.
struct IniCase {
    const char *name;
    const char *text;  // nullptr: no file at all
    const char *database;
    QStringList params;
};

TEST(ClientIni, ReadingRules)
{
    // Absent files, sections or keys fall back to base.fdb and the default user and password
    // entries, with lc_ctype=UTF8 always last. A crypt_ key drops its matching entry even when its
    // value is empty, but only inside [DataBase]. The "all keys" case shows that a value keeps any
    // further '=' and ',' characters.
    const IniCase cases[] = {
        {"no file", nullptr, "base.fdb", {"user_name=SYSDBA", "password=vortelbin", "lc_ctype=UTF8"}},
        {"no section",
         "[Other]\nDataBaseName=x.fdb\n",
         "base.fdb",
         {"user_name=SYSDBA", "password=vortelbin", "lc_ctype=UTF8"}},
        {"all keys",
         "[DataBase]\nDataBaseName=srv:/data/a.fdb\nuser_name=BOSS\npassword=p=w,1\n",
         "srv:/data/a.fdb",
         {"user_name=BOSS", "password=p=w,1", "lc_ctype=UTF8"}},
        {"case-insensitive names",
         "[database]\ndatabasename=b.fdb\nUSER_NAME=u\n",
         "b.fdb",
         {"user_name=u", "password=vortelbin", "lc_ctype=UTF8"}},
        {"crypt_password empty hides password",
         "[DataBase]\npassword=secret\ncrypt_password=\n",
         "base.fdb",
         {"user_name=SYSDBA", "lc_ctype=UTF8"}},
        {"crypt_user_name hides user",
         "[DataBase]\nuser_name=u\ncrypt_user_name=zzz\n",
         "base.fdb",
         {"password=vortelbin", "lc_ctype=UTF8"}},
        {"both crypt keys", "[DataBase]\ncrypt_user_name=1\ncrypt_password=1\n", "base.fdb", {"lc_ctype=UTF8"}},
        {"crypt key in another section counts not",
         "[Other]\ncrypt_password=1\n[DataBase]\n",
         "base.fdb",
         {"user_name=SYSDBA", "password=vortelbin", "lc_ctype=UTF8"}},
        {"comments and blanks",
         "; note\n[DataBase]\n\n# x\nDataBaseName = c.fdb \n",
         "c.fdb",
         {"user_name=SYSDBA", "password=vortelbin", "lc_ctype=UTF8"}},
    };
    for (const IniCase &k : cases) {
        SCOPED_TRACE(k.name);
        // For the no-file case the fresh path is never written, so the reader finds no file there.
        const QString path = k.text ? writeIni(k.text) : FreshTestPath(QStringLiteral(".ini"));
        const TClientIni ini = ReadClientIni(path);
        EXPECT_EQ(ini.DataBaseName, QString::fromUtf8(k.database));
        // The lists are compared in order, so the reader must emit user, password and charset in
        // that sequence.
        EXPECT_EQ(ini.Params, k.params);
    }
}

TEST(Identifier, Validation)
{
    for (const char *ok : {"DEAL_ID", "A", "X$1", "deal_id"})
        EXPECT_TRUE(IsValidIdentifier(ok)) << ok;
    // Names must not be empty or start with a digit, and may not hold spaces, quotes, punctuation
    // other than '$' and '_', or non-Latin letters. Lower case is accepted.
    for (const char *bad : {"", "1A", "A B", "A;drop table X", "\"A\"", "A-B", "Сделка"})
        EXPECT_FALSE(IsValidIdentifier(QString::fromUtf8(bad))) << bad;
}

// Gives each test a fresh local database with an empty table T and a sequence T_ID, and a
// connected session over it.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = CreateEmptyDatabase();
        db = std::make_unique<TDB>();
        DB = db.get();
        // The ini names no password, so the connection opens the local file with the user name
        // alone.
        db->IniFileName = writeIni("[DataBase]\nDataBaseName=" + path.toUtf8() + "\nuser_name=SYSDBA\n");
        db->Connect();
        db->StartTransaction();
        db->IBSQLC->SetText("create table T (ID integer not null, NAME varchar(10))");
        db->IBSQLC->ExecQuery();
        db->IBSQLC->SetText("create sequence T_ID");
        db->IBSQLC->ExecQuery();
        // Committing makes T visible to the session's long-lived read transaction.
        db->CommitTransaction();
    }
    void TearDown() override
    {
        // DB is cleared before the session is destroyed, so the global never points at a freed
        // session.
        DB = nullptr;
        db.reset();
        QFile::remove(path);
    }

    int countRows()
    {
        // Counts through the read transaction. Its read_committed mode lets it see other commits
        // without a restart.
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        q->SetText("select count(*) from T");
        q->ExecQuery();
        return q->Fields(0).AsInteger();
    }

    QString path;
    std::unique_ptr<TDB> db;
};

TEST_F(SessionTest, TransactionsHaveTheirParameterLists)
{
    EXPECT_EQ(db->ibtrs->Params, (QStringList{"read", "read_committed", "rec_version"}));
    EXPECT_EQ(db->ibtrc->Params, (QStringList{"nowait", "read_committed", "rec_version"}));
    EXPECT_TRUE(db->Connected);
    EXPECT_TRUE(db->ibtrs->InTransaction());
    EXPECT_FALSE(db->ibtrc->InTransaction());
    // The read transaction is read-only.
    std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
    q->SetText("insert into T (ID) values (1)");
    EXPECT_THROW(q->ExecQuery(), EIBError);
}

TEST_F(SessionTest, WriteTransactionCommitsOrRollsBackWhole)
{
    std::unique_ptr<TIBSQL> w(db->CreateIBSQLC());
    db->StartTransaction();
    w->SetText("insert into T (ID, NAME) values (:ID, :NAME)");
    w->SetParam("ID", 1);
    w->SetParam("NAME", "a");
    w->ExecQuery();
    // NAME keeps "a" from the earlier SetParam, so the second insert reuses it.
    w->SetParam("ID", 2);
    w->ExecQuery();
    db->RollbackTransaction();
    EXPECT_EQ(countRows(), 0);

    db->StartTransaction();
    // The parameters still hold ID 2 and NAME "a", so this commit adds exactly one row.
    w->ExecQuery();
    db->CommitTransaction();
    // Committed data is visible to the long-lived read transaction at once.
    EXPECT_EQ(countRows(), 1);
}

TEST_F(SessionTest, GetGenIdGivesConsecutiveValuesAndRefusesBadNames)
{
    const int a = db->GetGenId("T_ID");
    EXPECT_EQ(db->GetGenId("T_ID"), a + 1);
    try {
        // The name carries SQL of its own. It is refused with a "TDB.GetGenId: " message before
        // any statement runs, so the sequence does not advance.
        db->GetGenId("T_ID, 1) from RDB$DATABASE union select 1");
        FAIL();
    } catch (const ExceptionPos &e) {
        EXPECT_TRUE(e.Message().startsWith("TDB.GetGenId: ")) << e.Message().toStdString();
    }
    // The sequence did not move on the refused call.
    EXPECT_EQ(db->GetGenId("T_ID"), a + 2);
}

TEST_F(SessionTest, DisconnectAndReconnect)
{
    db->StartTransaction();
    // Disconnecting with a write transaction open ends it, and T stays empty after the reconnect.
    db->Disconnect();
    EXPECT_FALSE(db->Connected);
    EXPECT_FALSE(db->ibtrc->InTransaction());
    db->Connect();
    EXPECT_TRUE(db->Connected);
    EXPECT_EQ(countRows(), 0);
}

// A session that was given no catalogue (the creation tool's, say) refuses
// to log in to one rather than leave ObjList null behind Inited.
TEST(SessionCatalogue, InitWithoutCatalogueRaises)
{
    TDB db;
    EXPECT_EQ(db.ObjList, nullptr);
    try {
        db.Init();
        FAIL() << "no error";
    } catch (const ExceptionPos &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TDB.Init: Сеансу не назначен каталог."));
    }
    EXPECT_FALSE(db.Inited);
    db.Deinit();
    EXPECT_FALSE(db.Inited);
}

TEST(SessionConnect, FailureLeavesDisconnected)
{
    TDB db;
    // A fresh test path names a file that does not exist, so Connect throws.
    db.IniFileName = writeIni("[DataBase]\nDataBaseName=" + FreshTestPath().toUtf8() + "\n");
    EXPECT_THROW(db.Connect(), EIBError);
    EXPECT_FALSE(db.Connected);
    EXPECT_FALSE(db.ibtrs->InTransaction());
}

// A failed connect says which settings file was read (or not found) and
// which database file that led to.
TEST(SessionConnect, FailureNamesTheSettingsAndTheDatabase)
{
    const QString missingDb = FreshTestPath();
    const QString withIni = writeIni("[DataBase]\nDataBaseName=" + missingDb.toUtf8() + "\n");
    const QString noIni = FreshTestPath(QStringLiteral(".ini"));
    // The default name is resolved against the working directory. The assert keeps a stray
    // base.fdb from turning the failure into a success.
    const QString defaultDb = QDir::current().absoluteFilePath(QStringLiteral("base.fdb"));
    ASSERT_FALSE(QFile::exists(defaultDb));
    struct TCase {
        const char *What;
        QString Ini;
        QString Where;
    };
    // Each expected text names the ini and the database, first as written and then as resolved. A
    // fresh test path reads the same both ways.
    const std::vector<TCase> cases = {
        {"no client.ini", noIni,
         QStringLiteral("Файл настроек \"%1\" не найден, поэтому взята база данных по умолчанию \"base.fdb\" (\"%2\").")
             .arg(noIni, defaultDb)},
        {"client.ini naming a missing file", withIni,
         QStringLiteral("База данных \"%1\" (\"%1\") указана в файле настроек \"%2\".").arg(missingDb, withIni)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        TDB db;
        db.IniFileName = c.Ini;
        try {
            db.Connect();
            ADD_FAILURE() << "connected";
        } catch (const EIBError &e) {
            EXPECT_EQ(e.kind(), EIBError::Kind::FileNotFound);
            // A fixed first line, a CRLF, then the sentence that names the settings file and the
            // database.
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Не удалось открыть файл базы данных: файл не найден или недоступен.\r\n")
                          + c.Where);
            QString text, details;
            ExceptionBoxTexts(e, text, details);
            EXPECT_EQ(text, e.Message());
            EXPECT_EQ(details, e.ServerText());
        }
        EXPECT_FALSE(db.Connected);
    }
}

TEST(GuardCall, ReportsAndSwallows)
{
    QStringList shown;
    // The hook records the messages instead of showing them. It is reset afterwards so later tests
    // see no capture.
    UiHooks().ShowError = [&](const QString &text, QWidget *) { shown << text; };
    EXPECT_TRUE(GuardCall([] {}));
    // GuardCall returns false after reporting. The shown text joins the outer message and the
    // inner one with CRLF.
    EXPECT_FALSE(GuardCall([] {
        try {
            throw std::runtime_error("inner");
        } catch (...) {
            RaiseExceptionPos("outer");
        }
    }));
    UiHooks().ShowError = nullptr;
    EXPECT_EQ(shown, QStringList{"outer\r\ninner"});
}

}  // namespace
