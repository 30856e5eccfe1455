/*
 * DemoSessionTest gives each test its own copy of the template database behind a fresh TDB, also
 * published as the global DB, plus helpers that write rows, read them back as text and switch the
 * acting user. OtherDesk is a second, separate connection with its own transaction, for work done
 * beside the test's session.
 */
#include "sessionfixture.h"

#include "db/ibsql.h"

#include "catalogue/objlist.h"
#include "testdb.h"

#include <QFile>

void DemoSessionTest::SetUp()
{
    // Each test writes only to its own copy, which TearDown deletes.
    dbPath = CopyTemplateDatabase();
    db = std::make_unique<TDB>();
    InstallCatalogue(*db);
    DB = db.get();
    db->IniFileName = WriteClientIni(dbPath);
    db->Connect();
}

void DemoSessionTest::TearDown()
{
    // Global flags are reset so one test's settings do not carry into the next.
    DevMode = false;
    ShowDebMsg = false;
    // Inited is checked because only tests that call LoadCatalogue have run Init.
    if (db && db->Inited)
        db->Deinit();
    // The global is cleared before the object it points to is destroyed, and the file is removed
    // only after the connection is gone.
    DB = nullptr;
    db.reset();
    QFile::remove(dbPath);
}

void DemoSessionTest::Exec(const QStringList &statements)
{
    std::unique_ptr<TIBSQL> q(db->CreateIBSQLC());
    db->StartTransaction();
    // All statements share one transaction: any failure rolls back the whole batch and rethrows.
    try {
        for (const QString &s : statements) {
            q->SetText(s);
            q->ExecQuery();
        }
        db->CommitTransaction();
    } catch (...) {
        db->RollbackTransaction();
        throw;
    }
}

Variant DemoSessionTest::Scalar(const QString &sql, const VariantList &params)
{
    std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
    q->SetText(sql);
    const QStringList names = q->ParamNames();
    // Values bind by position to the names in the order ParamNames returns them; extra values or
    // names are left unset.
    for (int i = 0; i < params.size() && i < names.size(); ++i)
        q->SetParam(names[i], params[i]);
    q->ExecQuery();
    // No row yields an empty Variant.
    Variant v = q->Eof() ? Variant() : q->Fields(0).Value();
    q->Close();
    return v;
}

QStringList DemoSessionTest::Rows(const QString &sql, const VariantList &params)
{
    std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
    q->SetText(sql);
    const QStringList names = q->ParamNames();
    for (int i = 0; i < params.size() && i < names.size(); ++i)
        q->SetParam(names[i], params[i]);
    QStringList r;
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        QStringList row;
        for (const Variant &v : q->Row())
            row << (v.isEmptyOrNull() ? QStringLiteral("null") : v.toString(QLocale::c()));
        r << row.join('|');
    }
    q->Close();
    return r;
}

int DemoSessionTest::AddTestDeal()
{
    const int deal = db->GetGenId("DEAL_ID");
    Exec({QStringLiteral("insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID) values (%1, 'T-9', "
                         "'2025-02-01', (select min(CLIENT_ID) from CLIENT), (select min(CURR_ID) from CURR))")
              .arg(deal)});
    return deal;
}

int DemoSessionTest::AddDealProduct(int deal, double cnt, double price, double shipped)
{
    const int id = db->GetGenId("DEALPROD_ID");
    // PAY is cnt*price and SHIP equals cnt: cnt 3 at price 2.5 gives PAY 7.5.
    Exec({QStringLiteral("insert into DEALPROD (DEALPROD_ID, DEAL_ID, PROD_ID, DEALPROD_CNT, DEALPROD_PRICE, "
                         "DEALPROD_PAY, DEALPROD_SHIP, DEALPROD_PAID, DEALPROD_SHPD) values (%1, %2, (select "
                         "min(PROD_ID) from PROD), %3, %4, %5, %3, 0, %6)")
              .arg(id)
              .arg(deal)
              .arg(cnt)
              .arg(price)
              .arg(cnt * price)
              .arg(shipped)});
    return id;
}

void DemoSessionTest::LoadCatalogue() { db->Init(); }

void DemoSessionTest::ActAs(const QString &login)
{
    const Variant id = Scalar(QStringLiteral("select USR_ID from USR where USR_LOGIN = :L"), {login});
    // On a missing login the assertion returns at once, leaving the current user unchanged.
    ASSERT_FALSE(id.isEmptyOrNull()) << "no user " << login.toStdString();
    db->CurrentUserId = int(id.toInt());
    db->CurrentUserName = Scalar(QStringLiteral("select USR_NAME from USR where USR_LOGIN = :L"), {login}).toString();
}

OtherDesk::OtherDesk(const QString &APath) : m_db(std::make_unique<TIBDatabase>())
{
    m_db->DatabaseName = APath;
    m_db->Params = {"user_name=SYSDBA", "lc_ctype=UTF8"};
    m_db->Open();
    m_tr = std::make_unique<TIBTransaction>(m_db.get());
    // nowait makes a lock conflict fail at once instead of waiting.
    m_tr->Params = {"nowait", "read_committed", "rec_version"};
}

OtherDesk::~OtherDesk()
{
    if (m_tr->InTransaction())
        m_tr->Rollback();
    m_tr.reset();
    m_db->Close();
}

void OtherDesk::Run(const QString &ASql, bool ACommit)
{
    // With ACommit false the transaction stays open, holding its changes and locks, and the next
    // Run continues it.
    if (!m_tr->InTransaction())
        m_tr->StartTransaction();
    TIBSQL q(m_db.get(), m_tr.get());
    q.SetText(ASql);
    q.ExecQuery();
    q.Close();
    if (ACommit)
        m_tr->Commit();
}
