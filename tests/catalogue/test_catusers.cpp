// What stands on a field: the first user found names why its delete is
// refused; a field nothing uses has none.

#include "catalogue/catusers.h"
#include "config/deflayout.h"
#include "db/dbguard.h"
#include "db/refcodes.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPair>

#include <functional>

namespace {

class CatUsersTest : public DemoSessionTest {
protected:
    // Looks up a field's FLD_ID by its object's table name and its field name, joining FLD to OBJ.
    // A missing pair is reported with its table and field, but EXPECT does not stop the test, so
    // the caller still gets whatever toInt yields for the empty value.
    int fld(const char *table, const char *field)
    {
        const Variant id = Scalar("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
                                  "where O.OBJ_TABLE = :T and F.FLD_FIELD = :F",
                                  {table, field});
        EXPECT_FALSE(id.isEmptyOrNull()) << table << "." << field;
        return int(id.toInt());
    }

    // ---- an object made at run time, with users made around it ----------

    using TValues = QList<QPair<QString, Variant>>;

    // Runs a statement inside the running write transaction.
    void run(const QString &sql, const TValues &params = {})
    {
        // The query is held by unique_ptr, so it is released on return and also when ExecQuery
        // throws.
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLC());
        q->SetText(sql);
        for (const auto &p : params)
            q->SetParam(p.first, p.second);
        // No result is read, so this helper only serves inserts and updates.
        q->ExecQuery();
    }
    // Inserts a catalogue row inside the running write transaction.
    int insert(const QString &table, const TValues &values)
    {
        // The key comes from the generator named after the table plus _ID before the insert, so
        // the caller gets the new row's id back. For example, DEP uses generator DEP_ID.
        const int id = db->GetGenId(table + "_ID");
        QStringList cols{table + "_ID"}, params{":" + table + "_ID"};
        for (const auto &v : values) {
            cols << v.first;
            params << ":" + v.first;
        }
        // Each parameter is named after its column, so insert("DEP", {{"OBJ_ID",5}}) builds
        // "insert into DEP (DEP_ID, OBJ_ID) values (:DEP_ID, :OBJ_ID)". The key pair is put first
        // so that it lines up with the first column.
        run(QStringLiteral("insert into %1 (%2) values (%3)").arg(table, cols.join(", "), params.join(", ")),
            TValues{{table + "_ID", id}} + values);
        return id;
    }
    // Appends a node for the field as the last child of the node with left
    // bound LFT in a stored tree (TBLTREE of a layout, CTRLTREE of a card).
    void appendNode(const QString &tree, const QString &owner, int ownerId, int lft, int fld)
    {
        // The trees are nested sets: a node owns every node whose bounds lie inside its LFT..RGT.
        // Appending therefore needs the parent's current right bound, which becomes the new node's
        // left bound.
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLC());
        q->SetText(QStringLiteral("select %1_RGT from %1 where %2 = :O and %1_LFT = :L").arg(tree, owner));
        q->SetParam("O", ownerId);
        q->SetParam("L", lft);
        q->ExecQuery();
        // Eof means no node of that owner has this left bound. The ASSERT then leaves only this
        // helper, not the calling test.
        ASSERT_FALSE(q->Eof()) << tree.toStdString() << " " << ownerId << " " << lft;
        const int pos = q->Fields(0).AsInteger();
        // The cursor is closed before the shifting update runs on the same table.
        q->Close();
        // Rows with RGT >= pos are the parent, its ancestors and the nodes to its right. Their LFT
        // moves only when it is past the gap, so ancestors keep their left bound. Example: parent
        // (1,4) with a child (2,3) and pos = 4 gives parent (1,6), an unchanged child, and a new
        // node (4,5).
        run(QStringLiteral("update %1 set %1_LFT = iif(%1_LFT >= :P, %1_LFT + 2, %1_LFT), %1_RGT = %1_RGT + 2 "
                           "where %2 = :O and %1_RGT >= :P")
                .arg(tree, owner),
            {{"P", pos}, {"O", ownerId}});
        TValues v{{owner, ownerId}, {"FLD_ID", fld}, {tree + "_LFT", pos}, {tree + "_RGT", pos + 1}};
        // Card tree rows also need a control type; the appended field is given the edit-string
        // control.
        if (tree == "CTRLTREE")
            v << QPair<QString, Variant>{"CTRLTRTP_ID", db->CtrlTreeTypeToCode(ctEditStr)};
        insert(tree, v);
    }
    // Adds a plain stored field with all four flags zeroed; the type enum is turned into its
    // stored code through db.
    int addFld(int obj, const QString &field, const QString &capt, TFldType type)
    {
        return insert("FLD", {{"OBJ_ID", obj},
                              {"FLD_FIELD", field},
                              {"FLDTYPE_ID", db->FldTypeToCode(type)},
                              {"FLD_CAPT", capt},
                              {"FLD_VIRT", 0},
                              {"FLD_META", 0},
                              {"FLD_ROADDACC", 0},
                              {"FLD_ROEDTACC", 0}});
    }
    // The DEP row ties the foreign key field fld to the object parent it points at. So
    // addLink(x.Client, x.Cli) says that x's Cli refers to the clients, and addLink(x.Obj, x.Par)
    // makes a link from x to itself.
    int addLink(int parent, int fld)
    {
        return insert("DEP", {{"OBJ_ID", parent},
                              {"FLD_ID", fld},
                              {"DEP_CAPT", "Заявки"},
                              {"FKRULE_ID", db->FKRuleToCode(fkNoAction)},
                              {"DEP_DET", 1}});
    }
    // Finds the clients' default layout. The cases below append under its node with left bound 1,
    // so they rely on its root having that bound.
    int clientTbl()
    {
        return int(Scalar("select TBL_ID from TBL T join OBJ O on O.OBJ_ID = T.OBJ_ID "
                          "where O.OBJ_TABLE = 'CLIENT' and T.TBL_DEFAULT = 1")
                       .toInt());
    }
    // The same lookup for the clients' default card.
    int clientCard()
    {
        return int(Scalar("select CARD_ID from CARD C join OBJ O on O.OBJ_ID = C.OBJ_ID "
                          "where O.OBJ_TABLE = 'CLIENT' and C.CARD_DEFAULT = 1")
                       .toInt());
    }

    // An object "Заявка" made as the configurator makes one: its row, key,
    // default layout and card, and its fields in them: a name, a note, a
    // number, a link to itself and one to the clients.
    struct TObjX {
        // Obj is the new OBJ_ID, Name to Cli are its FLD_IDs, ParDep and CliDep are the DEP_IDs of
        // its two links, and Client is the clients' OBJ_ID.
        int Obj = 0, Name = 0, Note = 0, Num = 0, Par = 0, Cli = 0, ParDep = 0, CliDep = 0, Client = 0;
    };
    // OBJ_TABLE must differ on each call, since the tests give every case its own table name. The
    // clients' id is read before the write transaction opens.
    TObjX makeX(const QString &table)
    {
        TObjX x;
        x.Client = int(Scalar("select OBJ_ID from OBJ where OBJ_TABLE = 'CLIENT'").toInt());
        TWriteTransaction tr(*db);
        // Every insert below runs inside tr and becomes visible together at Commit.
        x.Obj = insert("OBJ", {{"OBJ_TABLE", table}, {"OBJ_CAPT", "Заявка"}, {"OBJ_CAPT2", "Заявки"}});
        addFld(x.Obj, table + "_ID", "Код", ftPK);
        // The default layout and card are made once the key field exists. The later fields are
        // placed on them one by one through AddFieldToDefaultLayouts, which the count checks in
        // the default-place test rely on.
        CreateDefaultLayouts(*db, x.Obj, "Заявка");
        x.Name = addFld(x.Obj, table + "_NAME", "Имя", ftString);
        x.Note = addFld(x.Obj, table + "_NOTE", "Примечание", ftString);
        x.Num = addFld(x.Obj, table + "_NUM", "Число", ftNum182);
        x.Par = addFld(x.Obj, table + "_PAR", "Родитель", ftFK);
        x.ParDep = addLink(x.Obj, x.Par);
        x.Cli = addFld(x.Obj, "CLIENT_ID", "Клиент", ftFK);
        x.CliDep = addLink(x.Client, x.Cli);
        for (int f : {x.Name, x.Note, x.Num, x.Par, x.Cli})
            AddFieldToDefaultLayouts(*db, x.Obj, f);
        tr.Commit();
        return x;
    }
    // What else the object may have of its own, none of it a user: its
    // value template, a formula over its fields, a layout, a card and
    // filters of its own, a detail book and a detail layout on its link to
    // itself.
    void addOwnParts(const TObjX &x)
    {
        // Each row here hangs off x's own object, its own fields or its own link ParDep. The tests
        // expect ObjectUseText to stay empty after this call.
        TWriteTransaction tr(*db);
        insert("OBJVALUE", {{"OBJ_ID", x.Obj}, {"FLD_ID", x.Name}, {"OBJVALUE_HASPATH", 0}});
        // A one-node formula tree (1,2) making the number a formula over the note, both fields of
        // x.
        insert("FRMLTREE", {{"FLD_ID", x.Num}, {"FLD_ID_VALUE", x.Note}, {"FRMLTREE_LFT", 1}, {"FRMLTREE_RGT", 2}});
        const int tbl = insert("TBL", {{"TBL_CAPT", "Особая"}, {"TBL_DEFAULT", 0}, {"OBJ_ID", x.Obj}});
        insert("TBLTREE", {{"TBL_ID", tbl}, {"FLD_ID", x.Note}, {"TBLTREE_LFT", 1}, {"TBLTREE_RGT", 2}});
        const int card = insert("CARD", {{"CARD_CAPT", "Особая карточка"}, {"CARD_DEFAULT", 0}, {"OBJ_ID", x.Obj}});
        insert("CTRLTREE", {{"CARD_ID", card},
                            {"FLD_ID", x.Note},
                            {"CTRLTRTP_ID", db->CtrlTreeTypeToCode(ctEditStr)},
                            {"CTRLTREE_LFT", 1},
                            {"CTRLTREE_RGT", 2}});
        const int fltr = insert("FLTR", {{"FLTR_CAPT", "Свой отбор"}, {"OBJ_ID", x.Obj}});
        insert("FLTRTREE", {{"FLTR_ID", fltr},
                            {"FLD_ID", x.Note},
                            {"FLTRTRTP_ID", db->FilterTreeTypeToCode(fttEqual)},
                            {"FLTRTREE_LFT", 1},
                            {"FLTRTREE_RGT", 2}});
        // These two filters are bound to x's own extra layout and to its self-link, not to its
        // object.
        insert("FLTR", {{"FLTR_CAPT", "Отбор по связи"}, {"TBL_ID", tbl}});
        insert("FLTR", {{"FLTR_CAPT", "Отбор вложенных"}, {"DEP_ID", x.ParDep}});
        const int book = insert("DETBOOK", {{"DETBOOK_CAPT", "Вложенные"}, {"DETBOOK_DEFAULT", 1}, {"OBJ_ID", x.Obj}});
        insert("DETDEP", {{"DETBOOK_ID", book}, {"DEP_ID", x.ParDep}});
        // A default detail layout built on the self-link, with the name as its only column.
        const int det = insert("TBL", {{"TBL_CAPT", "Вложенные заявки"}, {"TBL_DEFAULT", 1}, {"DEP_ID", x.ParDep}});
        insert("TBLTREE", {{"TBL_ID", det}, {"FLD_ID", x.Name}, {"TBLTREE_LFT", 1}, {"TBLTREE_RGT", 2}});
        tr.Commit();
    }
};

// Each demo field must yield exactly the message for the first user that FieldUseText finds. Where
// a field has several users, as the pay sum has, the expected text fixes which kind of user is
// reported first.
TEST_F(CatUsersTest, TheFirstUserOfAFieldIsNamed)
{
    struct Case {
        const char *Table, *Field;
        QString Use;
    };
    const std::vector<Case> cases = {
        // A value of another field's formula.
        {"DEALPROD", "DEALPROD_PRICE",
         "Поле используется в формуле поля \"Сумма к оплате\" (объект \"Продукт сделки\")."},
        // Formula before sum: the pay sum is in a formula and summed by the deal.
        {"DEALPROD", "DEALPROD_PAY",
         "Поле используется в формуле поля \"Сумма в базовой валюте\" (объект \"Продукт сделки\")."},
        // A value reached through a path, and a step of that path.
        {"DEAL", "DEAL_DATE",
         "Поле используется в формуле поля \"Сумма в базовой валюте\" (объект \"Продукт сделки\")."},
        {"DEALPROD", "DEAL_ID",
         "Поле используется в формуле поля \"Сумма в базовой валюте\" (объект \"Продукт сделки\")."},
        // Summed by a field of the parent.
        {"PRODPAYM", "PRODPAYM_SUM", "Поле суммируется полем \"Оплачено\" (объект \"Продукт сделки\")."},
        {"PRODSHIP", "PRODSHIP_CNT", "Поле суммируется полем \"Отгружено\" (объект \"Продукт сделки\")."},
        // Shown by the object's value template.
        {"CLIENT", "CLIENT_NAME", "Поле входит в шаблон значения объекта \"Клиент\"."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Table << "." << c.Field);
        // Both sides are compared as std::string so that a mismatch prints readable text.
        EXPECT_EQ(FieldUseText(*db, fld(c.Table, c.Field)).toStdString(), c.Use.toStdString());
    }
}

TEST_F(CatUsersTest, ALayoutColumnAndAFieldNothingUses)
{
    // A new field of the clients, on no layout, card, filter or formula.
    const int id = db->GetGenId("FLD_ID");
    // The new field gets any existing type (the lowest FLDTYPE_ID), since nothing here depends on
    // the type.
    Exec({QStringLiteral("insert into FLD (FLD_ID, OBJ_ID, FLDTYPE_ID, FLD_CAPT, FLD_FIELD) values (%1, "
                         "(select OBJ_ID from OBJ where OBJ_TABLE = 'CLIENT'), "
                         "(select min(FLDTYPE_ID) from FLDTYPE), 'Новое', 'CLIENT_NEW')")
              .arg(id)});
    EXPECT_EQ(FieldUseText(*db, id), QString());

    // Put on the clients' table layout: the layout is named.
    const Variant tbl = Scalar("select first 1 T.TBL_ID from TBL T join OBJ O on O.OBJ_ID = T.OBJ_ID "
                               "where O.OBJ_TABLE = 'CLIENT'");
    ASSERT_FALSE(tbl.isEmptyOrNull());
    const QString tblCapt = Scalar("select TBL_CAPT from TBL where TBL_ID = :T", {tbl}).toString();
    // The column node is written with fixed bounds and without shifting the tree around it; what
    // matters is that a TBLTREE row of that layout carries the field.
    Exec({QStringLiteral("insert into TBLTREE (TBLTREE_ID, TBL_ID, FLD_ID, TBLTREE_LFT, TBLTREE_RGT) values "
                         "(gen_id(TBLTREE_ID, 1), %1, %2, 1000, 1001)")
              .arg(tbl.toInt())
              .arg(id)});
    EXPECT_EQ(FieldUseText(*db, id), QStringLiteral("Поле показано в таблице \"%1\".").arg(tblCapt));
}

// Each case builds a fresh object whose note is already on its own default layout and card, then
// adds one more placement. Only that added placement may be named. The Cli field, which also
// carries a link to the clients, must stay without users in every case.
TEST_F(CatUsersTest, TheOwnDefaultColumnAndControlAreNoUsersOfAField)
{
    struct Case {
        const char *What;
        // The null case skips the write transaction entirely and checks that the default places
        // alone give an empty text.
        std::function<void(const TObjX &)> Make;  // null: the field stands on its own default places only
        QString Use;
    };
    const std::vector<Case> cases = {
        {"own default layout and card", nullptr, ""},
        {"a layout of its own object that is not the default",
         [&](const TObjX &x) {
             const int tbl = insert("TBL", {{"TBL_CAPT", "Особая"}, {"TBL_DEFAULT", 0}, {"OBJ_ID", x.Obj}});
             insert("TBLTREE", {{"TBL_ID", tbl}, {"FLD_ID", x.Par}, {"TBLTREE_LFT", 1}, {"TBLTREE_RGT", 2}});
             appendNode("TBLTREE", "TBL_ID", tbl, 1, x.Note);
         },
         "Поле показано в таблице \"Особая\"."},
        {"a card of its own object that is not the default",
         [&](const TObjX &x) {
             const int card =
                 insert("CARD", {{"CARD_CAPT", "Особая карточка"}, {"CARD_DEFAULT", 0}, {"OBJ_ID", x.Obj}});
             // A card root control with no field, under which the note's edit control is appended.
             insert("CTRLTREE", {{"CARD_ID", card},
                                 {"CTRLTRTP_ID", db->CtrlTreeTypeToCode(ctRoot)},
                                 {"CTRLTREE_LFT", 1},
                                 {"CTRLTREE_RGT", 2}});
             appendNode("CTRLTREE", "CARD_ID", card, 1, x.Note);
         },
         "Поле размещено на карточке \"Особая карточка\"."},
        {"the default layout of another object",
         [&](const TObjX &x) { appendNode("TBLTREE", "TBL_ID", clientTbl(), 1, x.Note); },
         "Поле показано в таблице \"Клиенты\"."},
        {"the default card of another object",
         [&](const TObjX &x) { appendNode("CTRLTREE", "CARD_ID", clientCard(), 1, x.Note); },
         "Поле размещено на карточке \"Клиент\"."},
        {"under a link column of its own default layout",
         [&](const TObjX &x) {
             // The note is nested under the Par column of x's own default layout. The expected
             // text names that layout, so a field's own default layout excuses only a column
             // standing directly on it, not one placed under a link column.
             const int tbl =
                 int(Scalar("select TBL_ID from TBL where OBJ_ID = :O and TBL_DEFAULT = 1", {x.Obj}).toInt());
             const int lft =
                 int(Scalar("select TBLTREE_LFT from TBLTREE where TBL_ID = :T and FLD_ID = :F", {tbl, x.Par}).toInt());
             appendNode("TBLTREE", "TBL_ID", tbl, lft, x.Note);
         },
         "Поле показано в таблице \"Заявки\"."},
    };
    // The counter gives each case its own table, XF1, XF2 and so on, so no object made by an
    // earlier case is reused.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const TObjX x = makeX(QStringLiteral("XF%1").arg(++n));
        // The note is on the default layout and card, the link with its
        // template column.
        EXPECT_EQ(Scalar("select count(*) from TBLTREE C join TBL B on B.TBL_ID = C.TBL_ID "
                         "where B.OBJ_ID = :O and C.FLD_ID = :F",
                         {x.Obj, x.Note})
                      .toInt(),
                  1);
        EXPECT_EQ(Scalar("select count(*) from CTRLTREE T join CARD C on C.CARD_ID = T.CARD_ID "
                         "where C.OBJ_ID = :O and T.FLD_ID = :F",
                         {x.Obj, x.Note})
                      .toInt(),
                  1);
        // Make runs inside a write transaction committed before the lookup, so the new rows are
        // visible to FieldUseText.
        if (c.Make) {
            TWriteTransaction tr(*db);
            c.Make(x);
            tr.Commit();
        }
        EXPECT_EQ(FieldUseText(*db, x.Note), c.Use);
        EXPECT_EQ(FieldUseText(*db, x.Cli), QString());
    }
}

// ObjectUseText is expected to name only users that lie outside the object. XOWN, with all its own
// parts, must stay empty both before and after the other cases add users of their objects.
TEST_F(CatUsersTest, WhatOutsideAnObjectStandsOnItIsNamed)
{
    // What belongs to the object is no user.
    const TObjX own = makeX("XOWN");
    addOwnParts(own);
    EXPECT_EQ(ObjectUseText(*db, own.Obj), QString());

    struct Case {
        const char *What;
        std::function<void(const TObjX &)> Make;
        QString Use;
    };
    const std::vector<Case> cases = {
        {"a link of another object",
         [&](const TObjX &x) { addLink(x.Obj, addFld(x.Client, "CLIENT_X", "Последняя заявка", ftFK)); },
         "На объект ссылается поле \"Последняя заявка\" объекта \"Клиент\"."},
        {"another object's formula",
         [&](const TObjX &x) {
             // A formula field of the clients whose value node reads x's name.
             insert("FRMLTREE", {{"FLD_ID", addFld(x.Client, "CLIENT_F", "Расчёт", ftString)},
                                 {"FLD_ID_VALUE", x.Name},
                                 {"FRMLTREE_LFT", 1},
                                 {"FRMLTREE_RGT", 2}});
         },
         "Поле \"Имя\" используется в формуле поля \"Расчёт\" (объект \"Клиент\")."},
        {"a path of another object's formula",
         [&](const TObjX &x) {
             // The value is a clients field, but it is reached through a path whose step, stored
             // in FRMLTRPT, is x's Par. The expected text therefore names Par, the path step, not
             // the value field.
             const int node = insert("FRMLTREE", {{"FLD_ID", addFld(x.Client, "CLIENT_F", "Расчёт", ftString)},
                                                  {"FLD_ID_VALUE", fld("CLIENT", "CLIENT_NAME")},
                                                  {"FRMLTREE_HASPATH", 1},
                                                  {"FRMLTREE_LFT", 1},
                                                  {"FRMLTREE_RGT", 2}});
             insert("FRMLTRPT", {{"FRMLTREE_ID", node}, {"FLD_ID", x.Par}});
         },
         "Поле \"Родитель\" используется в формуле поля \"Расчёт\" (объект \"Клиент\")."},
        {"another object's sum",
         [&](const TObjX &x) {
             const int sum = addFld(x.Client, "CLIENT_S", "Сумма заявок", ftNum182);
             // The clients' sum field adds up x's number over CliDep, the link that x's Cli field
             // makes to the clients.
             run("update FLD set FLD_ID_AGR = :A, DEP_ID_AGR = :D where FLD_ID = :F",
                 {{"A", x.Num}, {"D", x.CliDep}, {"F", sum}});
         },
         "Поле \"Число\" суммируется полем \"Сумма заявок\" (объект \"Клиент\")."},
        {"another object's value template",
         [&](const TObjX &x) {
             // The clients' value template shows x's name directly.
             insert("OBJVALUE", {{"OBJ_ID", x.Client}, {"FLD_ID", x.Name}});
         },
         "Поле \"Имя\" входит в шаблон значения объекта \"Клиент\"."},
        {"a path of another object's value template",
         [&](const TObjX &x) {
             // A template entry of the clients' own name whose path step is x's Cli, so Cli is the
             // field reported.
             const int v = insert("OBJVALUE", {{"OBJ_ID", x.Client}, {"FLD_ID", fld("CLIENT", "CLIENT_NAME")}});
             insert("OBJVALPT", {{"OBJVALUE_ID", v}, {"FLD_ID", x.Cli}});
         },
         "Поле \"Клиент\" входит в шаблон значения объекта \"Клиент\"."},
        {"another object's layout", [&](const TObjX &x) { appendNode("TBLTREE", "TBL_ID", clientTbl(), 1, x.Note); },
         "Поле \"Примечание\" показано в таблице \"Клиенты\"."},
        {"another object's card", [&](const TObjX &x) { appendNode("CTRLTREE", "CARD_ID", clientCard(), 1, x.Note); },
         "Поле \"Примечание\" размещено на карточке \"Клиент\"."},
        {"another object's filter",
         [&](const TObjX &x) {
             // A filter of the clients' object with an equality condition on x's note.
             const int f = insert("FLTR", {{"FLTR_CAPT", "Отбор клиентов"}, {"OBJ_ID", x.Client}});
             insert("FLTRTREE", {{"FLTR_ID", f},
                                 {"FLD_ID", x.Note},
                                 {"FLTRTRTP_ID", db->FilterTreeTypeToCode(fttEqual)},
                                 {"FLTRTREE_LFT", 1},
                                 {"FLTRTREE_RGT", 2}});
         },
         "Поле \"Примечание\" используется в условии фильтра \"Отбор клиентов\"."},
        {"a path of another object's filter",
         [&](const TObjX &x) {
             // This filter is bound to a clients layout rather than to the object, and its
             // condition reaches the clients' name through x's Cli.
             const int f = insert("FLTR", {{"FLTR_CAPT", "Отбор клиентов"}, {"TBL_ID", clientTbl()}});
             const int node = insert("FLTRTREE", {{"FLTR_ID", f},
                                                  {"FLD_ID", fld("CLIENT", "CLIENT_NAME")},
                                                  {"FLTRTRTP_ID", db->FilterTreeTypeToCode(fttEqual)},
                                                  {"FLTRTREE_HASPATH", 1},
                                                  {"FLTRTREE_LFT", 1},
                                                  {"FLTRTREE_RGT", 2}});
             insert("FLTRTRPT", {{"FLTRTREE_ID", node}, {"FLD_ID", x.Cli}});
         },
         "Поле \"Клиент\" используется в условии фильтра \"Отбор клиентов\"."},
        {"another object's detail book on its link",
         [&](const TObjX &x) {
             // The detail book belongs to the clients and holds x's link to them, so the user is
             // reported through the link's field.
             const int book = insert("DETBOOK", {{"DETBOOK_CAPT", "Заявки клиента"}, {"OBJ_ID", x.Client}});
             insert("DETDEP", {{"DETBOOK_ID", book}, {"DEP_ID", x.CliDep}});
         },
         "Связь поля \"Клиент\" входит в набор деталей \"Заявки клиента\"."},
        {"another object's layout on its link",
         [&](const TObjX &x) {
             // A clients layout built over CliDep.
             insert("TBL", {{"TBL_CAPT", "Заявки клиента"}, {"OBJ_ID", x.Client}, {"DEP_ID", x.CliDep}});
         },
         "По связи поля \"Клиент\" построена таблица \"Заявки клиента\"."},
        {"another object's filter on its link",
         [&](const TObjX &x) {
             insert("FLTR", {{"FLTR_CAPT", "Клиенты с заявками"}, {"OBJ_ID", x.Client}, {"DEP_ID", x.CliDep}});
         },
         "Связь поля \"Клиент\" используется в фильтре \"Клиенты с заявками\"."},
        {"a condition of another object's filter on its link",
         [&](const TObjX &x) {
             // An existence condition node that points at the link CliDep rather than at a field.
             // It gives the same text as a filter bound to the link.
             const int f = insert("FLTR", {{"FLTR_CAPT", "Клиенты с заявками"}, {"OBJ_ID", x.Client}});
             insert("FLTRTREE", {{"FLTR_ID", f},
                                 {"DEP_ID", x.CliDep},
                                 {"FLTRTRTP_ID", db->FilterTreeTypeToCode(fttExist)},
                                 {"FLTRTREE_LFT", 1},
                                 {"FLTRTREE_RGT", 2}});
         },
         "Связь поля \"Клиент\" используется в фильтре \"Клиенты с заявками\"."},
        {"another object's sum over its link",
         [&](const TObjX &x) {
             // Only the link is set and no summed field, so the sum works over the link alone and
             // the text names the link's field.
             const int sum = addFld(x.Client, "CLIENT_S", "Число заявок", ftInt);
             run("update FLD set DEP_ID_AGR = :D where FLD_ID = :F", {{"D", x.CliDep}, {"F", sum}});
         },
         "По связи поля \"Клиент\" суммирует поле \"Число заявок\" (объект \"Клиент\")."},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const TObjX x = makeX(QStringLiteral("XO%1").arg(++n));
        // Own parts are added before every case as well, so the empty check proves that none of
        // them count and the later text comes only from Make.
        addOwnParts(x);
        EXPECT_EQ(ObjectUseText(*db, x.Obj), QString());
        {
            TWriteTransaction tr(*db);
            c.Make(x);
            tr.Commit();
        }
        EXPECT_EQ(ObjectUseText(*db, x.Obj), c.Use);
        // Users of other objects made by earlier cases stay theirs.
        EXPECT_EQ(ObjectUseText(*db, own.Obj), QString());
    }
}

// Demo objects with known outside users must each report the first one, in the same wording as the
// made-up cases above.
TEST_F(CatUsersTest, ObjectsOfTheDemoAreHeldByTheirUsers)
{
    struct Case {
        const char *Table;
        QString Use;
    };
    const std::vector<Case> cases = {
        {"CLIENT", "На объект ссылается поле \"Клиент\" объекта \"Сделка\"."},
        {"DEALSHIP", "На объект ссылается поле \"Отгрузка\" объекта \"Отгрузка продукта\"."},
        {"PRODPAYM", "Поле \"Сумма\" суммируется полем \"Оплачено\" (объект \"Продукт сделки\")."},
        {"PRODSHIP", "Поле \"Количество\" суммируется полем \"Отгружено\" (объект \"Продукт сделки\")."},
        {"CURRATE", "Связь поля \"Валюта\" входит в набор деталей \"Детали: Валюты\"."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Table);
        // The object is found by its table name; a missing table would pass on whatever toInt
        // gives for an empty value.
        const int obj = int(Scalar("select OBJ_ID from OBJ where OBJ_TABLE = :T", {c.Table}).toInt());
        EXPECT_EQ(ObjectUseText(*db, obj), c.Use);
    }
}

}  // namespace
