// The default table layout and card of an object made while the system
// runs: made with the object, loaded by the data windows' loaders, given the
// columns and controls of its fields as the database creation gives them,
// and closed up again when a field goes.

#include "catalogue/objlist.h"
#include "config/deflayout.h"
#include "db/dbguard.h"
#include "db/schema.h"
#include "layout/card.h"
#include "layout/tbl.h"
#include "sql/tsql.h"
#include "support/failinject.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPair>

#include <vector>

// Readable texts in failure messages (found by argument lookup, so it stays
// outside the unnamed namespace).
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using TValues = QList<QPair<QString, Variant>>;

// A field to add: its column, caption, type and flags.
struct TNewFld {
    QString Field, Capt;
    TFldType Type;
    int Size = 0;
    QString Ref;  // the table a link points at
    bool Virt = false, Meta = false, RoAdd = false;
};

// Checks that the rows "lft|rgt" of one tree, by left bound, form one
// contiguous nested set rooted at 1 that the loaders' reading rule accepts.
void CheckNestedSet(const QStringList &rows)
{
    ASSERT_FALSE(rows.isEmpty());
    std::vector<std::pair<int, int>> b;
    for (const QString &r : rows)
        b.push_back({r.section('|', 0, 0).toInt(), r.section('|', 1, 1).toInt()});
    std::vector<int> open;  // right bounds of the nodes around the current one
    std::vector<bool> used(2 * b.size() + 1, false);
    for (size_t i = 0; i < b.size(); ++i) {
        const auto [l, r] = b[i];
        ASSERT_LT(l, r);
        ASSERT_LE(r, int(2 * b.size())) << "bounds beyond 2n";
        EXPECT_FALSE(used[size_t(l)] || used[size_t(r)]) << "bound used twice at " << l << "-" << r;
        used[size_t(l)] = used[size_t(r)] = true;
        while (!open.empty() && open.back() < l)
            open.pop_back();
        if (i == 0) {
            EXPECT_EQ(l, 1);
        } else {
            ASSERT_FALSE(open.empty()) << "a second root at " << l;
        }
        if (!open.empty()) {
            EXPECT_LT(r, open.back()) << "node " << l << "-" << r << " overlaps its parent";
        }
        open.push_back(r);
        // First child of the previous node, or next sibling of an earlier one.
        bool fits = i == 0 || l == b[i - 1].first + 1;
        for (size_t j = 0; j < i && !fits; ++j)
            fits = b[j].second + 1 == l;
        EXPECT_TRUE(fits) << "row " << l << "-" << r << " fits nowhere";
    }
    EXPECT_EQ(b.front().second, int(2 * b.size())) << "the root does not close the set";
}

class DefLayoutTest : public DemoSessionTest {
protected:
    // Inserts a catalogue row inside the running write transaction; returns
    // its key.
    int insert(const QString &table, const TValues &values)
    {
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLC());
        // The key from the table's sequence, read in the same transaction as
        // the schema statements before it.
        q->SetText(QStringLiteral("select gen_id(%1_ID, 1) from RDB$DATABASE").arg(table));
        q->ExecQuery();
        const int id = q->Fields(0).AsInteger();
        q->Close();
        QStringList cols{table + "_ID"}, params{":" + table + "_ID"};
        for (const auto &v : values) {
            cols << v.first;
            params << ":" + v.first;
        }
        q->SetText(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(", "), params.join(", ")));
        q->SetParam(table + "_ID", id);
        for (const auto &v : values)
            q->SetParam(v.first, v.second);
        q->ExecQuery();
        return id;
    }
    int objId(const QString &table)
    {
        return int(Scalar("select OBJ_ID from OBJ where OBJ_TABLE = :T", {table}).toInt());
    }
    int fldId(int obj, const QString &field)
    {
        return int(Scalar("select FLD_ID from FLD where OBJ_ID = :O and FLD_FIELD = :F", {obj, field}).toInt());
    }
    // The object's row and its key field, in the running write transaction;
    // with ADdl its table too.
    int addObject(const QString &table, const QString &capt, const QString &capt2, bool ddl)
    {
        if (ddl)
            CreateTable(*db, table, table + "_ID");
        const int obj = insert("OBJ", {{"OBJ_TABLE", table},
                                       {"OBJ_CAPT", capt},
                                       {"OBJ_CAPT2", capt2},
                                       {"OBJ_META", 0},
                                       {"OBJ_REF", 0},
                                       {"OBJ_SYS", 0},
                                       {"OBJ_HASTREE", 0},
                                       {"OBJ_TREE", 0}});
        insert("FLD", {{"OBJ_ID", obj},
                       {"FLD_FIELD", table + "_ID"},
                       {"FLDTYPE_ID", db->FldTypeToCode(ftPK)},
                       {"FLD_CAPT", "Код"},
                       {"FLD_SIZE", 0},
                       {"FLD_NOTNULL", 1},
                       {"FLD_VIRT", 0},
                       {"FLD_SYS", 0},
                       {"FLD_HASFRML", 0},
                       {"FLD_DEF0", 0},
                       {"FLD_ROADDACC", 0},
                       {"FLD_ROEDTACC", 0},
                       {"FLD_META", 0},
                       {"FLD_ACC", 0}});
        return obj;
    }
    // A new object with its default layout and card, committed.
    int newObject(const QString &table, const QString &capt, const QString &capt2)
    {
        TWriteTransaction tr(*db);
        const int obj = addObject(table, capt, capt2, true);
        CreateDefaultLayouts(*db, obj, capt);
        tr.Commit();
        return obj;
    }
    // The field's row (its link's row for a link), its column with ADdl, and
    // its place in the default layouts, in the running write transaction.
    int addField(int obj, const QString &table, const TNewFld &f, bool ddl = true)
    {
        const int fld = insert("FLD", {{"OBJ_ID", obj},
                                       {"FLD_FIELD", f.Field},
                                       {"FLDTYPE_ID", db->FldTypeToCode(f.Type)},
                                       {"FLD_SIZE", f.Size},
                                       {"FLD_CAPT", f.Capt},
                                       {"FLD_NOTNULL", 0},
                                       {"FLD_VIRT", f.Virt ? 1 : 0},
                                       {"FLD_SYS", 0},
                                       {"FLD_HASFRML", 0},
                                       {"FLD_DEF0", 0},
                                       {"FLD_META", f.Meta ? 1 : 0},
                                       {"FLD_ROADDACC", f.RoAdd ? 1 : 0},
                                       {"FLD_ROEDTACC", 0},
                                       {"FLD_ACC", 0}});
        if (ddl && !f.Virt)
            CreateField(*db, table, f.Field, false, false, f.Type, f.Size, "", "", "", "");
        if (f.Type == ftFK && !f.Virt)
            insert("DEP", {{"DEP_CAPT", f.Capt},
                           {"OBJ_ID", objId(f.Ref)},
                           {"FLD_ID", fld},
                           {"FKRULE_ID", db->FKRuleToCode(fkNoAction)},
                           {"DEP_MAIN", 0},
                           {"DEP_DET", 0},
                           {"DEP_DELTR", 0},
                           {"DEP_SYS", 0}});
        AddFieldToDefaultLayouts(*db, obj, fld);
        return fld;
    }
    void reloadCatalogue()
    {
        if (db->Inited)
            db->Deinit();
        LoadCatalogue();
    }
    QStringList columnBounds(int obj)
    {
        return Rows("select C.TBLTREE_LFT, C.TBLTREE_RGT from TBLTREE C join TBL B on B.TBL_ID = C.TBL_ID "
                    "where B.OBJ_ID = :O and B.TBL_DEFAULT = 1 order by C.TBLTREE_LFT",
                    {obj});
    }
    QStringList controlBounds(int obj)
    {
        return Rows("select T.CTRLTREE_LFT, T.CTRLTREE_RGT from CTRLTREE T join CARD C on C.CARD_ID = T.CARD_ID "
                    "where C.OBJ_ID = :O and C.CARD_DEFAULT = 1 order by T.CTRLTREE_LFT",
                    {obj});
    }
    // What the loaded default layout and card of the table show: the long
    // captions of the layout's columns (leaves), and per control its
    // field's caption, type, top and width.
    QStringList loadedColumns(const QString &table)
    {
        TTbl t;
        EXPECT_TRUE(t.LoadByUser(db->ObjList->GetObjByTable(table), nullptr, db->CurrentUserId, true));
        QStringList r;
        std::function<void(TTblTree *)> leaves = [&](TTblTree *n) {
            for (auto &c : n->TblTreeList)
                if (c->TblTreeList.empty())
                    r << c->LongCapt;
                else
                    leaves(c.get());
        };
        leaves(t.TblTree.get());
        return r;
    }
    QStringList loadedControls(const QString &table)
    {
        TCard c;
        EXPECT_TRUE(c.LoadCurrent(db->ObjList->GetObjByTable(table), db->CurrentUserId));
        QStringList r;
        for (auto &k : c.RootCtrlTree->CtrlTreeList)
            r << QStringLiteral("%1 %2 %3 %4")
                     .arg(k->Fld() ? k->Fld()->Capt() : QString("-"), db->CtrlTreeTypeToCapt(k->CtrlTreeType()),
                          k->CTop().toString(), k->CWidth().isEmptyOrNull() ? QString("-") : k->CWidth().toString());
        return r;
    }
};

TEST_F(DefLayoutTest, ANewObjectGetsALayoutAndACardWithItsRootOnly)
{
    // Without them the data window has nothing to open.
    int obj = 0;
    {
        TWriteTransaction tr(*db);
        obj = addObject("TESTOBJ", "Заявка", "Заявки", true);
        tr.Commit();
    }
    LoadCatalogue();
    ActAs("admin");
    TObj *o = db->ObjList->GetObjByTable("TESTOBJ");
    ASSERT_NE(o, nullptr);
    TTbl none;
    EXPECT_EQ(errorText([&] { none.LoadByUser(o, nullptr, db->CurrentUserId, true); }),
              "Для объекта \"Заявка\" не создана таблица.");

    {
        TWriteTransaction tr(*db);
        CreateDefaultLayouts(*db, obj, "Заявка");
        tr.Commit();
    }
    const int key = fldId(obj, "TESTOBJ_ID");
    // The shape the database creation gives an object with only its key.
    EXPECT_EQ(Rows("select TBL_SID, TBL_CAPT, TBL_DEFAULT, TBL_DEV, DEP_ID from TBL where OBJ_ID = :O", {obj}),
              QStringList{"Main|Заявки|1|0|null"});
    EXPECT_EQ(Rows("select C.FLD_ID, C.TBLTREE_LFT, C.TBLTREE_RGT from TBLTREE C join TBL B on B.TBL_ID = C.TBL_ID "
                   "where B.OBJ_ID = :O",
                   {obj}),
              QStringList{QString("%1|1|2").arg(key)});
    EXPECT_EQ(Rows("select CARD_SID, CARD_CAPT, CARD_DEFAULT, CARD_DEV, CARD_WIDTH, CARD_HEIGHTATR, CARD_HEIGHTDET "
                   "from CARD where OBJ_ID = :O",
                   {obj}),
              QStringList{"Main|Заявка|1|0|416|16|0"});
    EXPECT_EQ(Rows("select P.CTRLTRTP_SID, T.FLD_ID, T.CTRLTREE_LFT, T.CTRLTREE_RGT from CTRLTREE T "
                   "join CARD C on C.CARD_ID = T.CARD_ID join CTRLTRTP P on P.CTRLTRTP_ID = T.CTRLTRTP_ID "
                   "where C.OBJ_ID = :O",
                   {obj}),
              QStringList{"Root|null|1|2"});

    // The loaders find them; nothing is shown but the root.
    TTbl t;
    ASSERT_TRUE(t.LoadByUser(o, nullptr, db->CurrentUserId, true));
    EXPECT_TRUE(t.Default());
    EXPECT_EQ(t.Capt(), "Заявки");
    ASSERT_TRUE(t.TblTree);
    EXPECT_EQ(t.TblTree->Fld(), o->PKFld);
    EXPECT_TRUE(t.TblTree->TblTreeList.empty());
    TCard c;
    ASSERT_TRUE(c.LoadCurrent(o, db->CurrentUserId));
    EXPECT_TRUE(c.Default());
    EXPECT_EQ(c.Capt(), "Заявка");
    ASSERT_TRUE(c.RootCtrlTree);
    EXPECT_EQ(c.RootCtrlTree->CtrlTreeType(), ctRoot);
    EXPECT_TRUE(c.RootCtrlTree->CtrlTreeList.empty());
}

TEST_F(DefLayoutTest, FieldsTakeTheirPlacesInOrderAndLeaveThemClosed)
{
    const int obj = newObject("TESTOBJ", "Заявка", "Заявки");
    const std::vector<TNewFld> flds = {
        {"TESTOBJ_NAME", "Наименование", ftString, 60},
        {"TESTOBJ_DATE", "Дата", ftDate},
        {"TESTOBJ_DONE", "Выполнено", ftBoolean},
        {"TESTOBJ_SUM", "Сумма", ftNum182, 0, "", false, false, true},
        {"CLIENT_ID", "Клиент", ftFK, 0, "CLIENT"},
        {"TESTOBJ_CNT", "Количество", ftInt},
        {"TESTOBJ_WEIGHT", "Вес", ftNum183},
        // Neither a virtual nor a metadata field is shown.
        {"TESTOBJ_V", "Виртуальное", ftFK, 0, "CLIENT", true},
        {"TESTOBJ_META", "Служебное", ftString, 20, "", false, true},
    };
    std::map<QString, int> ids;
    {
        TWriteTransaction tr(*db);
        for (const TNewFld &f : flds)
            ids[f.Field] = addField(obj, "TESTOBJ", f);
        // The key stays off as well.
        AddFieldToDefaultLayouts(*db, obj, fldId(obj, "TESTOBJ_ID"));
        tr.Commit();
    }
    LoadCatalogue();
    ActAs("admin");
    EXPECT_EQ(loadedColumns("TESTOBJ"),
              (QStringList{"Наименование", "Дата", "Выполнено", "Сумма", "Клиент>Наименование", "Количество", "Вес"}));
    // One row each, the flag without label or width, the date narrower.
    EXPECT_EQ(loadedControls("TESTOBJ"),
              (QStringList{"Наименование Поле строки 8 240", "Дата Поле даты 30 104", "Выполнено Флажок 52 -",
                           "Сумма Поле числа (2 знака) 74 240", "Клиент Поле ссылки 96 240",
                           "Количество Поле целого числа 118 240", "Вес Поле числа (3 знака) 140 240"}));
    EXPECT_EQ(Rows("select C.CARD_HEIGHTATR from CARD C where C.OBJ_ID = :O", {obj}), QStringList{"170"});
    EXPECT_EQ(Rows("select T.CTRLTREE_ROADD, T.CTRLTREE_LLEFT, T.CTRLTREE_LTOP from CTRLTREE T "
                   "where T.FLD_ID = :F",
                   {ids["TESTOBJ_SUM"]}),
              QStringList{"1|8|77"});
    CheckNestedSet(columnBounds(obj));
    CheckNestedSet(controlBounds(obj));

    // The data window's statement for the layout runs on the new table.
    Exec({"insert into TESTOBJ (TESTOBJ_ID, TESTOBJ_NAME, TESTOBJ_DONE, CLIENT_ID) values (1, 'Первая', 1, "
          "(select min(CLIENT_ID) from CLIENT))"});
    {
        TTbl t;
        TObj *o = db->ObjList->GetObjByTable("TESTOBJ");
        ASSERT_TRUE(t.LoadByUser(o, nullptr, db->CurrentUserId, true));
        TSQL sql;
        sql.NoAcc = true;
        sql.SetObj(o);
        sql.AddTbl(&t);
        const QStringList rows = Rows(sql.GetSelectSQL());
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows[0].startsWith("1|Первая|null|1|")) << rows[0].toStdString();
        EXPECT_TRUE(rows[0].contains(Scalar("select min(CLIENT_NAME) from CLIENT where CLIENT_ID = "
                                            "(select min(CLIENT_ID) from CLIENT)")
                                         .toString()));
    }

    // A field in the middle goes, then the link with its template column.
    struct Step {
        QString Field;
        QStringList Columns, Controls;
    };
    const std::vector<Step> steps = {
        {"TESTOBJ_DATE",
         {"Наименование", "Выполнено", "Сумма", "Клиент>Наименование", "Количество", "Вес"},
         {"Наименование Поле строки 8 240", "Выполнено Флажок 52 -", "Сумма Поле числа (2 знака) 74 240",
          "Клиент Поле ссылки 96 240", "Количество Поле целого числа 118 240", "Вес Поле числа (3 знака) 140 240"}},
        {"CLIENT_ID",
         {"Наименование", "Выполнено", "Сумма", "Количество", "Вес"},
         {"Наименование Поле строки 8 240", "Выполнено Флажок 52 -", "Сумма Поле числа (2 знака) 74 240",
          "Количество Поле целого числа 118 240", "Вес Поле числа (3 знака) 140 240"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.Field.toStdString());
        {
            TWriteTransaction tr(*db);
            RemoveFieldFromDefaultLayouts(*db, ids[s.Field]);
            std::unique_ptr<TIBSQL> q(db->CreateIBSQLC());
            q->SetText("delete from FLD where FLD_ID = :F");
            q->SetParam("F", ids[s.Field]);
            q->ExecQuery();
            DropField(*db, "TESTOBJ", s.Field);
            tr.Commit();
        }
        reloadCatalogue();
        EXPECT_EQ(loadedColumns("TESTOBJ"), s.Columns);
        // The controls keep their places; only the tree closes up.
        EXPECT_EQ(loadedControls("TESTOBJ"), s.Controls);
        CheckNestedSet(columnBounds(obj));
        CheckNestedSet(controlBounds(obj));
    }
}

// An object rebuilt at run time from the fields of one the database
// creation made gets the same default layout and card, row for row.
TEST_F(DefLayoutTest, RunTimeLayoutsHaveTheShapeOfCreatedOnes)
{
    // Rows of the default layout and card of an object; the copy's own
    // table name is written as the original's, so that the two compare.
    auto shape = [&](int obj, const QString &table) {
        const VariantList o{obj};
        QStringList r;
        r << Rows("select TBL_SID, TBL_CAPT, TBL_DEFAULT, TBL_DEV from TBL where OBJ_ID = :O and TBL_DEFAULT = 1", o);
        r << Rows("select C.TBLTREE_LFT, C.TBLTREE_RGT, iif(O.OBJ_ID = B.OBJ_ID, cast(:T as varchar(31)), "
                  "O.OBJ_TABLE), F.FLD_FIELD "
                  "from TBLTREE C join TBL B on B.TBL_ID = C.TBL_ID join FLD F on F.FLD_ID = C.FLD_ID "
                  "join OBJ O on O.OBJ_ID = F.OBJ_ID where B.OBJ_ID = :O and B.TBL_DEFAULT = 1 "
                  "order by C.TBLTREE_LFT",
                  {table, obj});
        r << Rows("select CARD_SID, CARD_CAPT, CARD_DEFAULT, CARD_DEV, CARD_WIDTH, CARD_HEIGHTATR from CARD "
                  "where OBJ_ID = :O and CARD_DEFAULT = 1",
                  o);
        r << Rows("select T.CTRLTREE_LFT, T.CTRLTREE_RGT, P.CTRLTRTP_SID, T.CTRLTREE_CAPT, T.CTRLTREE_SID, "
                  "F.FLD_FIELD, T.CTRLTREE_CLEFT, T.CTRLTREE_CTOP, T.CTRLTREE_CWIDTH, T.CTRLTREE_CHEIGHT, "
                  "T.CTRLTREE_LLEFT, T.CTRLTREE_LTOP, T.CTRLTREE_LWIDTH, T.CTRLTREE_LHEIGHT, T.CTRLTREE_ROADD, "
                  "T.CTRLTREE_ROEDT from CTRLTREE T join CARD C on C.CARD_ID = T.CARD_ID "
                  "join CTRLTRTP P on P.CTRLTRTP_ID = T.CTRLTRTP_ID left join FLD F on F.FLD_ID = T.FLD_ID "
                  "where C.OBJ_ID = :O and C.CARD_DEFAULT = 1 order by T.CTRLTREE_LFT",
                  o);
        return r;
    };
    // Strings, dates, links with templates through paths, sums, formulas,
    // numbers of each scale, flags, value templates, virtual fields.
    for (const char *table : {"DEAL", "DEALPROD", "PRODPAYM", "CURRATE", "PROD", "OBJ", "FLD", "USR", "CTRLTREE"}) {
        SCOPED_TRACE(table);
        const int orig = objId(table);
        int copy = 0;
        {
            TWriteTransaction tr(*db);
            copy =
                addObject(QString("X") + table, Scalar("select OBJ_CAPT from OBJ where OBJ_ID = :O", {orig}).toString(),
                          Scalar("select OBJ_CAPT2 from OBJ where OBJ_ID = :O", {orig}).toString(), false);
            std::unique_ptr<TIBSQL> q(db->CreateIBSQLC());
            // The key keeps the original's name, so that the rows compare.
            q->SetText("update FLD set FLD_FIELD = :F where OBJ_ID = :O");
            q->SetParam("F", QString(table) + "_ID");
            q->SetParam("O", copy);
            q->ExecQuery();
            CreateDefaultLayouts(*db, copy, QString());
            for (const QString &r : Rows("select FLD_ID from FLD where OBJ_ID = :O and FLDTYPE_ID <> :PK "
                                         "order by FLD_ID",
                                         {orig, db->FldTypeToCode(ftPK)})) {
                const int from = r.toInt(), to = db->GetGenId("FLD_ID");
                q->SetText("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT, "
                           "FLD_VIRT, FLD_SYS, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_SID, FLD_META, "
                           "FLD_ACC) select :TO, :O, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT, "
                           "FLD_VIRT, FLD_SYS, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_SID, FLD_META, "
                           "FLD_ACC from FLD where FLD_ID = :FROM");
                q->SetParam("TO", to);
                q->SetParam("O", copy);
                q->SetParam("FROM", from);
                q->ExecQuery();
                q->SetText("insert into DEP (DEP_ID, DEP_SID, DEP_CAPT, OBJ_ID, FLD_ID, FKRULE_ID, DEP_MAIN, DEP_DET, "
                           "DEP_DELTR, DEP_SYS) select gen_id(DEP_ID, 1), DEP_SID, DEP_CAPT, OBJ_ID, :TO, FKRULE_ID, "
                           "0, 0, 0, 0 from DEP where FLD_ID = :FROM");
                q->SetParam("TO", to);
                q->SetParam("FROM", from);
                q->ExecQuery();
                AddFieldToDefaultLayouts(*db, copy, to);
            }
            tr.Commit();
        }
        const QStringList created = shape(orig, table), made = shape(copy, table);
        EXPECT_EQ(made, created);
        EXPECT_GT(made.size(), 4);
        // A new object has no detail book, so no room is kept for one.
        EXPECT_EQ(Scalar("select CARD_HEIGHTDET from CARD where OBJ_ID = :O", {copy}).toInt(), 0);
        CheckNestedSet(columnBounds(copy));
        CheckNestedSet(controlBounds(copy));
    }
}

// The default layouts of the links in which the object is the child show
// its rows too: a new field goes into them as well, but not into the one of
// its own link, and leaves them all again.
TEST_F(DefLayoutTest, TheDetailLayoutsOfItsLinksTakeTheFieldToo)
{
    const int obj = objId("PRODPAYM");
    int link = 0, linkTbl = 0, note = 0;
    {
        TWriteTransaction tr(*db);
        link = insert("FLD", {{"OBJ_ID", obj},
                              {"FLD_FIELD", "CLIENT_ID"},
                              {"FLDTYPE_ID", db->FldTypeToCode(ftFK)},
                              {"FLD_SIZE", 0},
                              {"FLD_CAPT", "Плательщик"},
                              {"FLD_NOTNULL", 0},
                              {"FLD_VIRT", 0},
                              {"FLD_SYS", 0},
                              {"FLD_HASFRML", 0},
                              {"FLD_DEF0", 0},
                              {"FLD_META", 0},
                              {"FLD_ROADDACC", 0},
                              {"FLD_ROEDTACC", 0},
                              {"FLD_ACC", 0}});
        const int dep = insert("DEP", {{"DEP_CAPT", "Оплаты клиента"},
                                       {"OBJ_ID", objId("CLIENT")},
                                       {"FLD_ID", link},
                                       {"FKRULE_ID", db->FKRuleToCode(fkNoAction)},
                                       {"DEP_MAIN", 0},
                                       {"DEP_DET", 1},
                                       {"DEP_DELTR", 0},
                                       {"DEP_SYS", 0}});
        // The detail layout of the new link, made before the field is placed.
        linkTbl = insert(
            "TBL",
            {{"TBL_SID", "Main"}, {"TBL_CAPT", "Оплаты клиента"}, {"TBL_DEFAULT", 1}, {"TBL_DEV", 0}, {"DEP_ID", dep}});
        insert("TBLTREE",
               {{"TBL_ID", linkTbl}, {"FLD_ID", fldId(obj, "PRODPAYM_ID")}, {"TBLTREE_LFT", 1}, {"TBLTREE_RGT", 2}});
        AddFieldToDefaultLayouts(*db, obj, link);
        note = addField(obj, "PRODPAYM", {"PRODPAYM_NOTE", "Примечание", ftString, 100}, false);
        tr.Commit();
    }
    // Per layout that shows the field: its caption, and whether the field's
    // column is the root's last child.
    auto placed = [&](int fld) {
        return Rows("select B.TBL_CAPT, iif(C.TBLTREE_RGT + 1 = (select max(R.TBLTREE_RGT) from TBLTREE R "
                    "where R.TBL_ID = B.TBL_ID), 'last', 'inside') from TBLTREE C join TBL B on B.TBL_ID = C.TBL_ID "
                    "where C.FLD_ID = :F and (select count(*) from TBLTREE P where P.TBL_ID = C.TBL_ID "
                    "and P.TBLTREE_LFT < C.TBLTREE_LFT and P.TBLTREE_RGT > C.TBLTREE_RGT) = 1 order by B.TBL_ID",
                    {fld});
    };
    // The object's own layout and the two of the links to payments and to
    // deal products (the ones the database creation made); the link's own
    // layout does not show the link.
    EXPECT_EQ(placed(link), (QStringList{"Оплаты продуктов|inside", "Распределение|inside", "Оплаты|inside"}));
    EXPECT_EQ(placed(note),
              (QStringList{"Оплаты продуктов|last", "Распределение|last", "Оплаты|last", "Оплаты клиента|last"}));
    const QString tbls = "select T.TBL_ID from TBL T where T.TBL_DEFAULT = 1 and (T.OBJ_ID = :O or T.DEP_ID in "
                         "(select L.DEP_ID from DEP L join FLD F on F.FLD_ID = L.FLD_ID where F.OBJ_ID = :O))";
    const QStringList ids = Rows(tbls, {obj});
    ASSERT_EQ(ids.size(), 4);
    auto checkAll = [&] {
        for (const QString &t : ids)
            CheckNestedSet(Rows("select TBLTREE_LFT, TBLTREE_RGT from TBLTREE where TBL_ID = :T order by TBLTREE_LFT",
                                {t.toInt()}));
    };
    checkAll();

    // The detail layout of the payments' link loads with the field last.
    LoadCatalogue();
    ActAs("admin");
    {
        TTbl t;
        const int dep = int(Scalar("select DEP_ID from DEP where DEP_SID = 'Paym-ProdPaym'").toInt());
        ASSERT_TRUE(t.LoadByUser(nullptr, db->ObjList->GetObjLinkById(dep), db->CurrentUserId, true));
        ASSERT_FALSE(t.TblTree->TblTreeList.empty());
        EXPECT_EQ(t.TblTree->TblTreeList.back()->LongCapt, "Примечание");
    }

    {
        TWriteTransaction tr(*db);
        RemoveFieldFromDefaultLayouts(*db, note);
        RemoveFieldFromDefaultLayouts(*db, link);
        tr.Commit();
    }
    EXPECT_EQ(placed(note), QStringList());
    EXPECT_EQ(placed(link), QStringList());
    checkAll();
    EXPECT_EQ(Rows("select count(*) from CTRLTREE where FLD_ID in (:A, :B)", {note, link}), QStringList{"0"});
}

// The calls run in the caller's transaction: a statement failing anywhere
// leaves the catalogue as it was, and the retry succeeds.
TEST_F(DefLayoutTest, AFailureAnywhereLeavesTheCatalogueUnchanged)
{
    const QString counts = "select (select count(*) from OBJ), (select count(*) from FLD), (select count(*) from TBL), "
                           "(select count(*) from TBLTREE), (select count(*) from CARD), "
                           "(select count(*) from CTRLTREE) from RDB$DATABASE";
    const QStringList before = Rows(counts);
    auto save = [&] {
        TWriteTransaction tr(*db);
        const int obj = addObject("TESTOBJ", "Заявка", "Заявки", false);
        CreateDefaultLayouts(*db, obj, "Заявка");
        addField(obj, "TESTOBJ", {"CLIENT_ID", "Клиент", ftFK, 0, "CLIENT"}, false);
        const int note = addField(obj, "TESTOBJ", {"TESTOBJ_NOTE", "Примечание", ftString, 100}, false);
        RemoveFieldFromDefaultLayouts(*db, note);
        tr.Commit();
    };
    const int n = FailEachStatement(*db->ibtrc, save, [&](int) { EXPECT_EQ(Rows(counts), before); });
    EXPECT_GT(n, 10);
    const int obj = objId("TESTOBJ");
    // Key, link with its template column; the note is gone again.
    EXPECT_EQ(Rows("select F.FLD_FIELD from TBLTREE C join TBL B on B.TBL_ID = C.TBL_ID "
                   "join FLD F on F.FLD_ID = C.FLD_ID where B.OBJ_ID = :O order by C.TBLTREE_LFT",
                   {obj}),
              (QStringList{"TESTOBJ_ID", "CLIENT_ID", "CLIENT_NAME"}));
    CheckNestedSet(columnBounds(obj));
    CheckNestedSet(controlBounds(obj));
}

TEST_F(DefLayoutTest, WrongCallsAreRefusedInWords)
{
    const int obj = newObject("TESTOBJ", "Заявка", "Заявки");
    const int clientName = fldId(objId("CLIENT"), "CLIENT_NAME");
    int link = 0;
    {
        // A link field whose link row is missing.
        TWriteTransaction tr(*db);
        link = insert("FLD", {{"OBJ_ID", obj},
                              {"FLD_FIELD", "CLIENT_ID"},
                              {"FLDTYPE_ID", db->FldTypeToCode(ftFK)},
                              {"FLD_CAPT", "Клиент"},
                              {"FLD_VIRT", 0},
                              {"FLD_META", 0}});
        tr.Commit();
    }
    struct Case {
        std::function<void()> Call;
        QString Error;
    };
    const std::vector<Case> cases = {
        {[&] { CreateDefaultLayouts(*db, obj, "Заявка"); },
         "У объекта \"Заявка\" уже есть таблица или карточка по умолчанию."},
        {[&] { CreateDefaultLayouts(*db, -5, "Заявка"); }, "Объект с кодом -5 не найден в каталоге."},
        {[&] { AddFieldToDefaultLayouts(*db, obj, clientName); },
         QString("Поле \"Наименование\" не принадлежит объекту с кодом %1.").arg(obj)},
        {[&] { AddFieldToDefaultLayouts(*db, obj, -7); }, "Поле с кодом -7 не найдено в каталоге."},
        {[&] { AddFieldToDefaultLayouts(*db, obj, link); }, "Для поля ссылки \"Клиент\" не найдена связь с объектом."},
    };
    const QStringList before = columnBounds(obj) + controlBounds(obj);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Error.toStdString());
        TWriteTransaction tr(*db);
        EXPECT_EQ(errorText(c.Call), c.Error);
    }
    EXPECT_EQ(columnBounds(obj) + controlBounds(obj), before);
}

}  // namespace
