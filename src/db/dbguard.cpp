/*
 * Implements the scope guards used around statements and transactions. The cursor guard closes its
 * query when the scope ends. The write transaction rolls back unless Commit ran. The lock-wait
 * guard replaces the transaction's parameters and puts the saved ones back when it ends.
 */
#include "dbguard.h"

#include "ibsql.h"
#include "tdb.h"

TCursorGuard::~TCursorGuard() { m_query.Close(); }

QList<VariantList> FetchAllRows(TIBSQL &AQuery)
{
    TCursorGuard open(AQuery);
    QList<VariantList> rows;
    for (AQuery.ExecQuery(); !AQuery.Eof(); AQuery.Next())
        rows.append(AQuery.Row());
    return rows;
}

TWriteTransaction::TWriteTransaction(TDB &ADB) : TWriteTransaction(*ADB.ibtrc) {}

TWriteTransaction::TWriteTransaction() : TWriteTransaction(*DB) {}

TWriteTransaction::TWriteTransaction(TIBTransaction &ATransaction) : m_tr(ATransaction)
{
    m_tr.StartTransaction();
    m_active = true;
}

TWriteTransaction::~TWriteTransaction() { Rollback(); }

void TWriteTransaction::Commit()
{
    m_tr.Commit();
    m_active = false;
}

void TWriteTransaction::Rollback() noexcept
{
    if (!m_active)
        return;
    // The flag is cleared before the rollback is tried, so a second call does nothing, such as the
    // destructor running after an explicit Rollback.
    m_active = false;
    try {
        if (m_tr.InTransaction())
            m_tr.Rollback();
    } catch (...) {
        // The engine has dropped the transaction with the connection;
        // Rollback has released our handle.
    }
}

TLockWait::TLockWait(TIBTransaction &ATransaction, int ASeconds) : m_tr(ATransaction), m_params(ATransaction.Params)
{
    QStringList p;
    for (const QString &x : m_params)
        if (x != QLatin1String("nowait") && x != QLatin1String("wait") && !x.startsWith(QLatin1String("lock_timeout=")))
            p << x;
    // Any earlier wait setting is dropped first, so the list ends with exactly one wait and one
    // timeout; for example, {nowait, x} with 10 becomes {x, wait, lock_timeout=10}.
    p << QStringLiteral("wait") << QStringLiteral("lock_timeout=%1").arg(ASeconds);
    m_tr.Params = p;
}

TLockWait::~TLockWait() { m_tr.Params = m_params; }
