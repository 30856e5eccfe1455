// Table layouts made and changed in the configurator: a new layout gets its
// root column in its own transaction; a new column tree replaces the stored
// one in one transaction, and the layout in memory takes it only after the
// commit; refused trees write nothing.

#include "confeditfixture.h"
#include "config/tbledit.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layout/tbl.h"
#include "support/failinject.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace {

// Tree-building helpers plus two readers, stored() for the database and memory() for a loaded
// layout, that print a column tree as the same "depth|column|lft-rgt" lines so the two can be
// compared directly.
class TblEditTest : public ConfEditTest {
protected:
    TFld *fld(const char *table, const char *column) const
    {
        // A missing column is recorded as a failure naming table.column, but nullptr is still
        // returned so the test runs on to its own checks.
        TFld *f = findFld(obj(table), column);
        EXPECT_NE(f, nullptr) << table << "." << column;
        return f;
    }
    // A column of AFld with the given columns under it.
    static std::unique_ptr<TTblTree> col(TFld *AFld, std::vector<std::unique_ptr<TTblTree>> AKids = {})
    {
        auto c = std::make_unique<TTblTree>();
        c->SetFld(AFld);
        // Children are appended in argument order, which becomes the column order of the saved
        // layout.
        for (auto &k : AKids)
            c->AddChild(std::move(k));
        return c;
    }
    static std::unique_ptr<TTblTree> root(std::vector<std::unique_ptr<TTblTree>> AKids)
    {
        // The root carries no field, yet the replacement test reads DEAL_ID back at depth 0, so
        // the save itself puts the key field at the root.
        return col(nullptr, std::move(AKids));
    }
    template <class... T> static std::vector<std::unique_ptr<TTblTree>> cols(T... ACols)
    {
        std::vector<std::unique_ptr<TTblTree>> v;
        (v.push_back(std::move(ACols)), ...);
        return v;
    }
    // The stored columns of a layout, root first: "depth|column|lft-rgt".
    QStringList stored(int tblId)
    {
        // Depth counts the ancestors in the nested set, meaning rows of the same layout whose
        // range encloses this row: CLIENT_NAME at 5-6 lies inside CLIENT_ID 4-9 and the root 1-12,
        // so its depth is 2. Ordering by LFT gives pre-order, the same order memory() walks.
        return Rows("select (select count(*) from TBLTREE P where P.TBL_ID = T.TBL_ID and P.TBLTREE_LFT < "
                    "T.TBLTREE_LFT and P.TBLTREE_RGT > T.TBLTREE_RGT) || '|' || F.FLD_FIELD || '|' || "
                    "T.TBLTREE_LFT || '-' || T.TBLTREE_RGT from TBLTREE T join FLD F on F.FLD_ID = T.FLD_ID "
                    "where T.TBL_ID = :T order by T.TBLTREE_LFT",
                    {tblId});
    }
    // A layout's tree in memory, in the same form, with each node's key and
    // header.
    static QStringList memory(const TTbl &t, bool withKeys = true)
    {
        QStringList r;
        // The walker is a std::function because the lambda calls itself. A node with no field
        // prints "-".
        std::function<void(const TTblTree &, int)> walk = [&](const TTblTree &n, int depth) {
            QString line =
                QString("%1|%2|%3-%4").arg(depth).arg(n.Fld() ? n.Fld()->Field() : "-").arg(n.Lft()).arg(n.Rgt());
            // The keys, the TBL_ID and LongCapt are added so that comparing against a fresh load
            // also checks what the save wrote back into memory.
            if (withKeys)
                line += QString("|%1|%2|%3").arg(n.Id()).arg(n.GetInt("TBL_ID")).arg(n.LongCapt);
            r << line;
            for (const auto &c : n.TblTreeList) {
                // Each child's Parent pointer must point back to the node that holds it in
                // TblTreeList.
                EXPECT_EQ(c->Parent, &n);
                walk(*c, depth + 1);
            }
        };
        // A layout with no tree yields an empty list.
        if (t.TblTree)
            walk(*t.TblTree, 0);
        return r;
    }
    std::unique_ptr<TTbl> load(int id)
    {
        auto t = std::make_unique<TTbl>();
        // A failed load is recorded but the object is still returned.
        EXPECT_TRUE(t->LoadById(id, true));
        return t;
    }
    int mainTbl(const char *table)
    {
        // The object's layout whose TBL_SID is 'Main'.
        return Scalar("select TBL_ID from TBL where OBJ_ID = :O and TBL_SID = 'Main'", {obj(table)->Id()}).toInt();
    }
    // The record of a new layout as the layouts tab starts it: of an object
    // (ALink null) or of a link.
    std::unique_ptr<TAtrTbl> newTbl(TObj *AObj, TObjLink *ALink)
    {
        auto a = std::make_unique<TAtrTbl>();
        a->SetObj(obj("TBL"));
        // The owner key is set through the OBJ→TBL link for an object, or through DEP's link to
        // TBL for a link. With neither, plain defaults leave the owner unset, which the refusal
        // test expects.
        if (AObj)
            a->SetDefaultValues(obj("OBJ")->ChildList.GetByChiObjTable("TBL"), AObj->Id());
        else if (ALink)
            a->SetDefaultValues(obj("DEP")->ChildList.GetByChiObjTable("TBL"), ALink->Id());
        else
            a->SetDefaultValues();
        a->GetByField("TBL_CAPT")->SetValue("Кратко");
        a->GetByField("TBL_SID")->SetValue("Short");
        return a;
    }
};

TEST_F(TblEditTest, ANewLayoutGetsTheKeyOfTheRowsItShowsAsItsRoot)
{
    TObj *deal = obj("DEAL");
    TObjLink *products = deal->ChildList.GetByChiObjTable("DEALPROD");
    ASSERT_NE(products, nullptr);
    struct Case {
        const char *name;
        TObj *obj;
        TObjLink *link;
        TFld *key;
    };
    const Case cases[] = {
        {"an object's layout", deal, nullptr, deal->PKFld},
        {"a link's layout", nullptr, products, obj("DEALPROD")->PKFld},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        auto a = newTbl(k.obj, k.link);
        // The post must execute exactly two statements.
        const int statements = SaveThroughFailures(*a, [&] { postAsCard(*a); });
        EXPECT_EQ(statements, 2);
        const int id = a->RecId();
        // A lone node spans lft 1 to rgt 2, and its field is the key of the rows shown.
        EXPECT_EQ(stored(id), QStringList{QString("0|%1|1-2").arg(k.key->Field())});
        auto t = load(id);
        // For a link's layout the owning object is DEALPROD, the object behind the key, not DEAL.
        EXPECT_EQ(t->GetObj(), k.key->Obj());
        ASSERT_NE(t->TblTree, nullptr);
        EXPECT_EQ(t->TblTree->Fld(), k.key);
        EXPECT_TRUE(t->TblTree->TblTreeList.empty());
    }
}

TEST_F(TblEditTest, ALayoutOfNoObjectAndNoLinkIsRefused)
{
    const QStringList before = dbState();
    auto a = newTbl(nullptr, nullptr);
    EXPECT_EQ(errorText([&] { postAsCard(*a); }), "Таблица должна принадлежать объекту или связи из каталога.");
    EXPECT_EQ(dbState(), before);
    // The refused record stays new.
    EXPECT_TRUE(a->New);
}

TEST_F(TblEditTest, ColumnsAreReplacedInOneTransactionThroughFailures)
{
    const int id = mainTbl("DEAL");
    auto t = load(id);
    const QStringList before = memory(*t);
    const QStringList dbBefore = dbState();
    int written = 0;
    // Each statement fails in turn; after each failure the callback checks that the database and
    // the tree in memory are unchanged. The return value is the number of statements in the run.
    const int statements = FailEachStatement(
        *db->ibtrc,
        [&] {
            written = SaveTree(*t, root(cols(col(fld("DEAL", "DEAL_NUM")),
                                             col(fld("DEAL", "CLIENT_ID"), cols(col(fld("CLIENT", "CLIENT_NAME")),
                                                                                col(fld("CLIENT", "CLIENT_CITY")))),
                                             col(fld("DEAL", "DEAL_SUM")))));
        },
        [&](int n) {
            SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
            EXPECT_EQ(dbState(), dbBefore);
            EXPECT_EQ(memory(*t), before);
        });
    // The delete, then the root and five columns.
    EXPECT_EQ(statements, 7);
    // SaveTree's result counts the root plus the five columns.
    EXPECT_EQ(written, 6);
    // Six nodes give the root rgt = 2 × 6 = 12. CLIENT_ID at 4-9 encloses its two children, 5-6
    // and 7-8.
    EXPECT_EQ(stored(id), (QStringList{"0|DEAL_ID|1-12", "1|DEAL_NUM|2-3", "1|CLIENT_ID|4-9", "2|CLIENT_NAME|5-6",
                                       "2|CLIENT_CITY|7-8", "1|DEAL_SUM|10-11"}));
    // The memory is what a fresh load gives, keys and headers included.
    EXPECT_EQ(memory(*t), memory(*load(id)));
    // [1][1] is CLIENT_CITY under CLIENT_ID: its header joins the captions along the path with
    // ">".
    EXPECT_EQ(t->TblTree->TblTreeList[1]->TblTreeList[1]->LongCapt,
              fld("DEAL", "CLIENT_ID")->Capt() + ">" + fld("CLIENT", "CLIENT_CITY")->Capt());
    // Only this layout changed.
    EXPECT_EQ(Scalar("select count(*) from TBLTREE where TBL_ID = :T", {id}), Variant(6));
}

TEST_F(TblEditTest, RefusedTreesWriteNothing)
{
    const int id = mainTbl("DEAL");
    auto t = load(id);
    const QStringList before = memory(*t);
    const QStringList dbBefore = dbState();
    const QString none =
        QString("В таблице \"%1\" не остаётся ни одного столбца. Отметьте хотя бы одно поле.").arg(t->Capt());
    struct Case {
        const char *name;
        // Trees are built by a function, because the cases are const and each SaveTree call needs
        // a fresh tree to take.
        std::function<std::unique_ptr<TTblTree>()> tree;
        QString message;
    };
    const Case cases[] = {
        {"no column", [&] { return root({}); }, none},
        {"a field of another object on top", [&] { return root(cols(col(fld("CLIENT", "CLIENT_NAME")))); },
         QString("Поле \"%1\" не принадлежит объекту \"%2\": столбец с ним здесь стоять не может.")
             .arg(fld("CLIENT", "CLIENT_NAME")->Capt(), obj("DEAL")->Capt())},
        {"a field under a link to another object",
         [&] { return root(cols(col(fld("DEAL", "CLIENT_ID"), cols(col(fld("CURR", "CURR_CODE")))))); },
         QString("Поле \"%1\" не принадлежит объекту \"%2\": столбец с ним здесь стоять не может.")
             .arg(fld("CURR", "CURR_CODE")->Capt(), obj("CLIENT")->Capt())},
        {"columns under a field that is no link",
         [&] { return root(cols(col(fld("DEAL", "DEAL_NUM"), cols(col(fld("CLIENT", "CLIENT_NAME")))))); },
         QString("Поле \"%1\" не ссылка: под его столбцом не может быть других.").arg(fld("DEAL", "DEAL_NUM")->Capt())},
        {"a column without a field", [&] { return root(cols(col(nullptr))); }, "У столбца таблицы не указано поле."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString error = errorText([&] { SaveTree(*t, k.tree()); });
        EXPECT_EQ(error, k.message);
        // Each refusal must leave both the database and the loaded tree as they were before any
        // case ran.
        EXPECT_EQ(dbState(), dbBefore);
        EXPECT_EQ(memory(*t), before);
    }
}

}  // namespace
