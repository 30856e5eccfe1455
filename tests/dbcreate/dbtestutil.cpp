/*
 * Opens a session on a database file through a client ini written for that path, then runs
 * statements and reads on it. ExecWrite runs a batch in one transaction that either commits whole
 * or rolls back and rethrows. Rows reads on a fresh statement and returns every row. Scalar takes
 * the first value of the first row, or an empty Variant when there are no rows.
 */
#include "dbtestutil.h"

#include "db/dbguard.h"
#include "support/testdb.h"

std::unique_ptr<TDB> OpenSession(const QString &APath)
{
    auto db = std::make_unique<TDB>();
    db->IniFileName = WriteClientIni(APath);
    db->Connect();
    return db;
}

void ExecWrite(TDB &ADB, const QStringList &AStatements)
{
    ADB.StartTransaction();
    try {
        for (const QString &s : AStatements) {
            std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
            q->SetText(s);
            q->ExecQuery();
        }
        ADB.CommitTransaction();
    } catch (...) {
        // Undoes the earlier statements of the batch too before the error reaches the test, so a
        // failed step leaves no half-applied rows.
        ADB.RollbackTransaction();
        throw;
    }
}

QList<VariantList> Rows(TDB &ADB, const QString &ASql, const QList<QPair<QString, Variant>> &AParams)
{
    // A fresh read so that rows committed just before are seen.
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLS());
    q->SetText(ASql);
    for (const auto &p : AParams)
        q->SetParam(p.first, p.second);
    return FetchAllRows(*q);
}

Variant Scalar(TDB &ADB, const QString &ASql, const QList<QPair<QString, Variant>> &AParams)
{
    const QList<VariantList> r = Rows(ADB, ASql, AParams);
    return r.isEmpty() ? Variant() : r.first().value(0);
}
