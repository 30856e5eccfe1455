#pragma once

#include "db/tdb.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>
#include <ostream>

// The full text (outer message, then each inner one) of what F throws, or
// "<no error>".
inline QString errorText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return ExceptionFullText(e);
    }
    return QStringLiteral("<no error>");
}

// Readable values in test failure messages.
inline void PrintTo(const Variant &v, std::ostream *os)
{
    *os << v.typeName().toStdString() << "(" << v.toString(QLocale::c()).toStdString() << ")";
}

// A session on a fresh copy of the demo database: connected, catalogue not
// yet loaded. Tests may change the database before calling LoadCatalogue.
class DemoSessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs statements in one committed write transaction.
    void Exec(const QStringList &statements);
    // First column of the first row of a select (read transaction).
    Variant Scalar(const QString &sql, const VariantList &params = {});
    // Every row of a select, one text line each ("null" for a null value,
    // columns joined by "|").
    QStringList Rows(const QString &sql, const VariantList &params = {});
    // A deal "T-9" of the first client in the first currency, and a product
    // line of it owing CNT * PRICE with CNT to ship and SHIPPED shipped.
    int AddTestDeal();
    int AddDealProduct(int deal, double cnt, double price, double shipped);
    // Loads the catalogue (DB->Init).
    void LoadCatalogue();
    // Makes LOGIN the current user without the password check.
    void ActAs(const QString &login);

    QString dbPath;
    std::unique_ptr<TDB> db;
};

// Another user's connection to the same database: runs a statement and
// commits it, or keeps its transaction open (rows it changed stay locked)
// until the next commit or until it goes.
class OtherDesk {
public:
    explicit OtherDesk(const QString &APath);
    ~OtherDesk();
    OtherDesk(const OtherDesk &) = delete;
    OtherDesk &operator=(const OtherDesk &) = delete;
    void Run(const QString &ASql, bool ACommit = true);

private:
    std::unique_ptr<TIBDatabase> m_db;
    std::unique_ptr<TIBTransaction> m_tr;
};
