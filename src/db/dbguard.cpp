#include "dbguard.h"

#include "ibsql.h"
#include "tdb.h"

TCursorGuard::~TCursorGuard() { m_query.Close(); }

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
    m_active = false;
    try {
        if (m_tr.InTransaction())
            m_tr.Rollback();
    } catch (...) {
        // The engine has dropped the transaction with the connection;
        // Rollback has released our handle.
    }
}
