// Detail books changed in the configurator: the links ticked replace the
// book's rows in one transaction, in the order given, and a card's book
// loads them in that order; refused lists write nothing.

#include "confeditfixture.h"
#include "config/detbookedit.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layout/detbook.h"
#include "support/failinject.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DetBookEditTest : public ConfEditTest {
protected:
    TObjLink *link(const char *parent, const char *child)
    {
        TObjLink *l = obj(parent)->ChildList.GetByChiObjTable(child);
        EXPECT_NE(l, nullptr) << parent << " -> " << child;
        return l;
    }
    int defaultBook(const char *table)
    {
        return Scalar("select min(DETBOOK_ID) from DETBOOK where OBJ_ID = :O", {obj(table)->Id()}).toInt();
    }
    // The links a card's book shows, in their order, as a fresh load gives.
    static std::vector<TObjLink *> loaded(int bookId)
    {
        TDetBook b;
        EXPECT_TRUE(b.LoadById(bookId));
        return {b.ObjLinkList.begin(), b.ObjLinkList.end()};
    }
    // A new book of AObj, saved as its card saves it.
    int newBook(TObj *AObj, const QString &ACapt)
    {
        TAtrDetBook a;
        a.SetObj(obj("DETBOOK"));
        a.SetDefaultValues(obj("OBJ")->ChildList.GetByChiObjTable("DETBOOK"), AObj->Id());
        a.GetByField("DETBOOK_CAPT")->SetValue(ACapt);
        a.GetByField("DETBOOK_SID")->SetValue("Client");
        TWriteTransaction tr;
        a.Post();
        tr.Commit();
        return a.RecId();
    }
    static std::vector<int> ids(const std::vector<TObjLink *> &links)
    {
        std::vector<int> r;
        for (TObjLink *l : links)
            r.push_back(l->Id());
        return r;
    }
};

TEST_F(DetBookEditTest, LinksAreReplacedInOneTransactionInTheOrderGiven)
{
    const int book = defaultBook("DEAL");
    ASSERT_GT(book, 0);
    TObjLink *products = link("DEAL", "DEALPROD");
    TObjLink *payments = link("DEAL", "DEALPAYM");
    TObjLink *shipments = link("DEAL", "DEALSHIP");
    const std::vector<TObjLink *> before = loaded(book);
    ASSERT_FALSE(before.empty());
    const QStringList dbBefore = dbState();
    const int otherBooks = Scalar("select count(*) from DETDEP where DETBOOK_ID <> :B", {book}).toInt();

    // Shipments first, payments left out.
    const std::vector<TObjLink *> chosen{shipments, products};
    int written = 0;
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { written = SaveDetDeps(book, chosen); },
        [&](int n) {
            SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
            EXPECT_EQ(dbState(), dbBefore);
            EXPECT_EQ(ids(loaded(book)), ids(before));
        });
    // The delete and one row per link.
    EXPECT_EQ(statements, 3);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(loaded(book), chosen);
    const std::optional<TDetBookRow> row = ReadDetBook(book);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->ObjId, obj("DEAL")->Id());
    EXPECT_EQ(row->LinkIds, ids(chosen));

    // Another order is kept as given, whatever the order of the links.
    const std::vector<TObjLink *> again{payments, shipments, products};
    EXPECT_EQ(SaveDetDeps(book, again), 3);
    EXPECT_EQ(loaded(book), again);
    // Other books are untouched.
    EXPECT_EQ(Scalar("select count(*) from DETDEP where DETBOOK_ID <> :B", {book}), Variant(otherBooks));
}

TEST_F(DetBookEditTest, RefusedListsWriteNothing)
{
    const int book = defaultBook("DEAL");
    const QString capt = Scalar("select DETBOOK_CAPT from DETBOOK where DETBOOK_ID = :B", {book}).toString();
    TObjLink *products = link("DEAL", "DEALPROD");
    TObjLink *rates = link("CURR", "CURRATE");
    // The clients' deals are a link of the client, but no detail.
    TObjLink *deals = link("CLIENT", "DEAL");
    ASSERT_FALSE(deals->Det());
    const int clientBook = newBook(obj("CLIENT"), "Сделки клиента");
    const QStringList dbBefore = dbState();
    struct Case {
        const char *name;
        int book;
        std::vector<TObjLink *> links;
        QString message;
    };
    const Case cases[] = {
        {"no link",
         book,
         {},
         QString("В наборе деталей \"%1\" не остаётся ни одной детали. Отметьте хотя бы одну связь.").arg(capt)},
        {"a link of another object",
         book,
         {products, rates},
         QString("Связь \"%1\" не деталь объекта \"%2\": в его наборе деталей её быть не может.")
             .arg(rates->Capt(), obj("DEAL")->Capt())},
        {"a link that is no detail",
         clientBook,
         {deals},
         QString("Связь \"%1\" не деталь объекта \"%2\": в его наборе деталей её быть не может.")
             .arg(deals->Capt().isEmpty() ? obj("DEAL")->Capt2() : deals->Capt(), obj("CLIENT")->Capt())},
        {"a link given twice",
         book,
         {products, products},
         QString("Связь \"%1\" отмечена в наборе деталей дважды.").arg(products->Capt())},
        {"a book that is gone", 2147483000, {products}, "Набор деталей не найден."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(errorText([&] { SaveDetDeps(k.book, k.links); }), k.message);
        EXPECT_EQ(dbState(), dbBefore);
    }
}

}  // namespace
