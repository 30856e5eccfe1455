#include "sessionfixture.h"

#include "catalogue/objlist.h"
#include "testdb.h"

#include <QFile>

void DemoSessionTest::SetUp()
{
    dbPath = CopyTemplateDatabase();
    db = std::make_unique<TDB>();
    InstallCatalogue(*db);
    DB = db.get();
    db->IniFileName = WriteClientIni(dbPath);
    db->Connect();
}

void DemoSessionTest::TearDown()
{
    DevMode = false;
    ShowDebMsg = false;
    if (db && db->Inited)
        db->Deinit();
    DB = nullptr;
    db.reset();
    QFile::remove(dbPath);
}

void DemoSessionTest::Exec(const QStringList &statements)
{
    std::unique_ptr<TIBSQL> q(db->CreateIBSQLC());
    db->StartTransaction();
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
    for (int i = 0; i < params.size() && i < names.size(); ++i)
        q->SetParam(names[i], params[i]);
    q->ExecQuery();
    Variant v = q->Eof() ? Variant() : q->Fields(0).Value();
    q->Close();
    return v;
}

void DemoSessionTest::LoadCatalogue() { db->Init(); }

void DemoSessionTest::ActAs(const QString &login)
{
    const Variant id = Scalar(QStringLiteral("select USR_ID from USR where USR_LOGIN = :L"), {login});
    ASSERT_FALSE(id.isEmptyOrNull()) << "no user " << login.toStdString();
    db->CurrentUserId = int(id.toInt());
    db->CurrentUserName = Scalar(QStringLiteral("select USR_NAME from USR where USR_LOGIN = :L"), {login}).toString();
}
