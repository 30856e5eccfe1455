// Fields added, changed and deleted: the column, the link, the sum and the
// formula follow each save, the catalogue in memory equals a fresh load,
// refusals change nothing, and every save survives a failure at each of its
// statements.

#include "confeditfixture.h"
#include "config/depedit.h"
#include "config/fldedit.h"
#include "config/fldtypes.h"
#include "config/objedit.h"
#include "db/schema.h"
#include "db/tableguard.h"

#include <gtest/gtest.h>

namespace {

// Builds catalogue fields through the same record a field card posts and checks what each save and
// delete leaves behind: the table column with its type, the link with its foreign key rule, sum
// triggers and values, stored formulas and the server guards. The helpers shape the flow: stock()
// makes an empty reference book to add fields to, newFld() or savedFld() gives a record, and add()
// runs PostFld followed by RecomputeSumFld. After each change, outOfStep() compares memory with
// the database, and refused saves are judged by unchanged dbState() and memoryState() snapshots.
// The statement-failure tests repeat whole saves and deletes through SaveThroughFailures and
// DeleteThroughFailures.
class FldEditTest : public ConfEditTest {
protected:
    // A reference book "Склад" (table SKLAD) with no field but its key.
    TObj *stock()
    {
        // Developer mode is on only while the object is created and is switched off again, so
        // every later save in a test runs without it; the one case that needs it sets it itself.
        DevMode = true;
        auto a = newObj("Склад", "SKLAD");
        TObj *o = PostObj(*a);
        DevMode = false;
        return o;
    }
    // A saved field from a new record; the sum, when there is one, computed.
    TFld *add(std::unique_ptr<TAtrFld> a)
    {
        TFld *f = PostFld(*a);
        // PostFld alone does not fill the sum column of existing rows: the failure test below
        // shows DEAL_CNT still 0 when this call fails. So every field goes through it, and it has
        // no effect on fields without a sum.
        RecomputeSumFld(*f);
        return f;
    }
    // The DEAL to DEALPROD detail link, found by the child's table; sums on DEAL run over this
    // link.
    TObjLink *dealProducts() { return obj("DEAL")->ChildList.GetByChiObjTable("DEALPROD"); }
    // A DEAL field summing DEALPROD_CNT over the detail link; the column name can be changed so
    // the same sum can be made again under another name.
    std::unique_ptr<TAtrFld> sumOfCounts(const QString &column = "DEAL_CNT")
    {
        auto a = newFld(obj("DEAL"), ftNum183, "Количество", column);
        a->Item("DEP_ID_AGR")->SetValue(dealProducts()->Id());
        a->Item("FLD_ID_AGR")->SetValue(obj("DEALPROD")->GetFldByField("DEALPROD_CNT")->Id());
        return a;
    }
};

TEST_F(FldEditTest, EachTypeMakesItsColumnAndRowsCanBeSavedWithIt)
{
    // Each case adds one column to the same fresh SKLAD table, so the cases depend on their order.
    TObj *o = stock();
    struct Case {
        TFldType Type;
        const char *Column;
        int Size;
        // Only set for link cases; a null pointer here also makes the USR comparison below false.
        const char *Parent;  // link fields
        QString Expected;
        Variant Value;
    };
    const std::vector<Case> cases = {
        {ftString, "SKLAD_NAME", 40, nullptr, "varchar(40)", Variant("Главный")},
        {ftInt, "SKLAD_ROOMS", 0, nullptr, "INTEG not null", Variant(3)},
        {ftNum182, "SKLAD_RENT", 0, nullptr, "NUM182 not null", Variant(Decimal(123456, 2))},
        {ftNum183, "SKLAD_AREA", 0, nullptr, "NUM183 not null", Variant(Decimal(80125, 3))},
        {ftNum184, "SKLAD_RATE", 0, nullptr, "NUM184 not null", Variant(Decimal(425, 4))},
        {ftBoolean, "SKLAD_OPEN", 0, nullptr, "BOOL not null", Variant(true)},
        {ftDate, "SKLAD_SINCE", 0, nullptr, "DATEONLY", Variant(QDate(2026, 3, 1))},
        {ftFK, "PROD_ID", 0, "PROD", "FK", Variant()},
        {ftFK, "USR_ID", 0, "USR", "FK", Variant()},
    };
    // Starts with the key column, and each case appends its own column, so the whole list is
    // compared after every save: earlier columns must stay as they were, in creation order.
    QStringList expected{"SKLAD_ID PK not null"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Column);
        auto a = newFld(o, c.Type, QString("Поле ") + c.Column, c.Column);
        // Only text needs a typed size; a zero leaves the record's default.
        if (c.Size)
            a->Item("FLD_SIZE")->SetValue(c.Size);
        if (c.Parent) {
            // A link field needs its parent object, and its column is set again through FLD_FIELD.
            a->Item("OBJ_ID_V")->SetValue(obj(c.Parent)->Id());
            a->Item("FLD_FIELD")->SetValue(c.Column);
        }
        // Only the link to the users is flagged as the row's owner.
        if (QString(c.Parent) == "USR")
            a->Item("FLD_ACC")->SetValue(true);
        TFld *f = add(std::move(a));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(o->GetFldByField(c.Column), f);
        EXPECT_EQ(f->FldType(), c.Type);
        expected << QString(c.Column) + " " + c.Expected;
        EXPECT_EQ(columns("SKLAD"), expected);
        EXPECT_EQ(outOfStep(), QStringList{});
        if (c.Parent) {
            TObj *parent = obj(c.Parent);
            EXPECT_EQ(f->FKObj(), parent);
            TObjLink *l = o->ParentList.GetByFld(f);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->ParentObj(), parent);
            EXPECT_EQ(parent->ChildList.GetById(l->Id()), l);
            // A reference book forbids deleting what is referenced; other
            // objects clear the reference.
            EXPECT_EQ(l->FKRule(), parent->Ref() ? fkNoAction : fkSetNull);
            // The constraint is named FK_SKLAD_ plus the column, for example FK_SKLAD_PROD_ID, and
            // its delete rule must match the link's rule in memory.
            EXPECT_EQ(Scalar("select trim(R.RDB$DELETE_RULE) from RDB$REF_CONSTRAINTS R where R.RDB$CONSTRAINT_NAME = "
                             ":N",
                             {QString("FK_SKLAD_") + c.Column}),
                      Variant(parent->Ref() ? "NO ACTION" : "SET NULL"));
        }
    }
    // The owner flag set on the record must survive into the saved field.
    EXPECT_TRUE(o->GetFldByField("USR_ID")->Acc());
    EXPECT_EQ(outOfStep(), QStringList{});

    // A row through the record, as a card saves it, and read back.
    TAtr row;
    row.SetObj(o);
    row.SetDefaultValues();
    // Link cases carry a null Value and are skipped here; their columns get real ids on the next
    // two lines.
    for (const Case &c : cases)
        if (!c.Value.isEmptyOrNull())
            row.GetByField(c.Column)->SetValue(c.Value);
    // Any existing product will do, so the smallest id is taken.
    row.GetByField("PROD_ID")->SetValue(Scalar("select min(PROD_ID) from PROD"));
    row.GetByField("USR_ID")->SetValue(db->CurrentUserId);
    // The row is posted inside an explicit transaction that is committed before the read-back.
    db->StartTransaction();
    row.Post();
    db->CommitTransaction();
    // The decimals come back scaled: 123456 at scale 2 is 1234.56, 80125 at scale 3 is 80.125, 425
    // at scale 4 is 0.0425, and the boolean reads as 1. The date is formatted in the C locale so
    // the expectation does not depend on the machine's locale.
    EXPECT_EQ(Rows("select SKLAD_NAME, SKLAD_ROOMS, SKLAD_RENT, SKLAD_AREA, SKLAD_RATE, SKLAD_OPEN, SKLAD_SINCE "
                   "from SKLAD"),
              QStringList{"Главный|3|1234.56|80.125|0.0425|1|" + Variant(QDate(2026, 3, 1)).toString(QLocale::c())});
}

TEST_F(FldEditTest, ValuesFollowTheTypeTheLinkAndTheSum)
{
    TObj *o = stock();
    auto a = newFld(o, ftFK, "Ссылка");
    a->Item("OBJ_ID_V")->SetValue(obj("CLIENT")->Id());
    // Choosing the parent object fills an empty caption with that object's caption.
    EXPECT_EQ(a->Item("FLD_CAPT")->Value(), Variant("Клиент"));
    // CLIENT is a reference book, so NO ACTION is proposed; DEAL is not, so SET NULL is. This
    // matches the rules checked in the first test.
    EXPECT_EQ(a->Item("FKRULE_ID_V")->Value(), db->FKRuleToCode(fkNoAction));  // a reference book
    a->Item("OBJ_ID_V")->SetValue(obj("DEAL")->Id());
    EXPECT_EQ(a->Item("FKRULE_ID_V")->Value(), db->FKRuleToCode(fkSetNull));
    // The users object is chosen twice with the owner flag set between the two choices: choosing
    // the same object again keeps the flag, while the switch to CLIENT below clears it.
    a->Item("OBJ_ID_V")->SetValue(obj("USR")->Id());
    a->Item("FLD_ACC")->SetValue(true);
    a->Item("OBJ_ID_V")->SetValue(obj("USR")->Id());
    EXPECT_TRUE(a->Item("FLD_ACC")->AsBoolean()) << "a link to the users keeps the owner flag";
    a->Item("OBJ_ID_V")->SetValue(obj("CLIENT")->Id());
    EXPECT_FALSE(a->Item("FLD_ACC")->AsBoolean());

    // From a link to text: no object, no rule, the size to be typed, no flags.
    a->Item("FLDTYPE_ID")->SetValue(code(ftString));
    EXPECT_TRUE(a->Item("OBJ_ID_V")->Value().isEmptyOrNull());
    EXPECT_TRUE(a->Item("FKRULE_ID_V")->Value().isEmptyOrNull());
    EXPECT_TRUE(a->Item("FLD_SIZE")->Value().isEmptyOrNull());
    EXPECT_FALSE(a->Item("FLD_NOTNULL")->AsBoolean());
    EXPECT_FALSE(a->Item("FLD_DEF0")->AsBoolean());
    // A number is required with 0 by default.
    a->Item("FLDTYPE_ID")->SetValue(code(ftInt));
    EXPECT_EQ(a->Item("FLD_SIZE")->Value(), Variant(0));
    EXPECT_TRUE(a->Item("FLD_NOTNULL")->AsBoolean());
    EXPECT_TRUE(a->Item("FLD_DEF0")->AsBoolean());

    // A sum is never typed in; its caption is the summed field's.
    auto s = newFld(obj("DEAL"), ftNum183, "Сумма");
    s->Item("DEP_ID_AGR")->SetValue(dealProducts()->Id());
    // Choosing the link to sum over already makes the field read-only for adding and editing,
    // before the summed field is picked.
    EXPECT_TRUE(s->Item("FLD_ROADDACC")->AsBoolean());
    EXPECT_TRUE(s->Item("FLD_ROEDTACC")->AsBoolean());
    s->Item("FLD_ID_AGR")->SetValue(obj("DEALPROD")->GetFldByField("DEALPROD_CNT")->Id());
    EXPECT_EQ(s->Item("FLD_CAPT")->Value(), Variant("Количество"));
    // Turning the sum into text clears its link, its summed field and its read-only flag together.
    s->Item("FLDTYPE_ID")->SetValue(code(ftString));
    EXPECT_TRUE(s->Item("DEP_ID_AGR")->Value().isEmptyOrNull());
    EXPECT_TRUE(s->Item("FLD_ID_AGR")->Value().isEmptyOrNull());
    EXPECT_FALSE(s->Item("FLD_ROADDACC")->AsBoolean());

    // Typed column names are kept in upper case; none gives "FLD" + id.
    auto named = newFld(o, ftInt, "Этаж", "sklad_floor");
    TFld *floor = add(std::move(named));
    EXPECT_EQ(floor->Field(), "SKLAD_FLOOR");
    TFld *unnamed = add(newFld(o, ftInt, "Без имени"));
    // The generated name is FLD followed by the new field's id, so an id of 57 gives FLD57.
    EXPECT_EQ(unnamed->Field(), QString("FLD%1").arg(unnamed->Id()));
}

TEST_F(FldEditTest, ANewFieldIsRefusedAtItsControlBeforeAnyStatement)
{
    TObj *o = stock();
    // A row in the table is what makes the required-field case below a refusal.
    Exec({"insert into SKLAD (SKLAD_ID) values (1)"});
    struct Case {
        const char *Name;
        std::function<std::unique_ptr<TAtrFld>()> Make;
        const char *Item;
        QString Starts;
    };
    // An empty Starts matches any message, so those cases check only which item is blamed, and the
    // non-empty check below still applies to them.
    const std::vector<Case> cases = {
        {"no type",
         [&] {
             auto a = newFld(o, ftInt, "Без типа");
             a->Item("FLDTYPE_ID")->SetValue(Variant::null());
             return a;
         },
         "FLDTYPE_ID", "Не указан тип поля."},
        {"link without object", [&] { return newFld(o, ftFK, "Ссылка"); }, "OBJ_ID_V", "Внешний объект не указан."},
        {"text without size", [&] { return newFld(o, ftString, "Текст"); }, "FLD_SIZE", "Размер поля не может быть 0."},
        {"text too long",
         [&] {
             auto a = newFld(o, ftString, "Текст");
             a->Item("FLD_SIZE")->SetValue(9000);
             return a;
         },
         "FLD_SIZE", "Размер поля должен быть от 1 до 8191."},
        {"bad column", [&] { return newFld(o, ftInt, "Число", "1X"); }, "FLD_FIELD", ""},
        {"reserved column", [&] { return newFld(o, ftInt, "Число", "ORDER"); }, "FLD_FIELD", ""},
        {"column in use", [&] { return newFld(o, ftInt, "Число", "SKLAD_ID"); }, "FLD_FIELD", ""},
        {"second key", [&] { return newFld(o, ftPK, "Ключ"); }, "FLDTYPE_ID", "Ключевое поле"},
        {"required over rows",
         [&] {
             auto a = newFld(o, ftDate, "Дата");
             a->Item("FLD_NOTNULL")->SetValue(true);
             return a;
         },
         "FLD_NOTNULL", "В таблице объекта \"Склад\" уже есть записи"},
        {"default 0 of a date",
         [&] {
             auto a = newFld(o, ftDate, "Дата");
             a->Item("FLD_DEF0")->SetValue(true);
             return a;
         },
         "FLD_DEF0", "Значение по умолчанию 0"},
        {"sum without summed field",
         [&] {
             auto a = newFld(obj("DEAL"), ftNum183, "Сумма");
             a->Item("DEP_ID_AGR")->SetValue(dealProducts()->Id());
             return a;
         },
         "FLD_ID_AGR", "Суммирующее поле не указано."},
    };
    // The snapshots are taken after all setup, so a refusal that wrote anything would show up in
    // the comparison after the loop.
    const QStringList before = dbState();
    const QStringList memory = memoryState();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto a = c.Make();
        try {
            PostFld(*a);
            ADD_FAILURE() << "saved";
        } catch (const ECheckFldException &e) {
            EXPECT_EQ(e.AtrItem, a->Item(c.Item));
            EXPECT_TRUE(e.Message().startsWith(c.Starts)) << e.Message().toStdString();
            EXPECT_FALSE(e.Message().isEmpty());
        }
        // A refused record must stay new, with no id assigned, so the card can be corrected and
        // posted again.
        EXPECT_TRUE(a->New);
        EXPECT_TRUE(a->Item("FLD_ID")->Value().isEmptyOrNull());
    }
    EXPECT_EQ(dbState(), before);
    EXPECT_EQ(memoryState(), memory);
}

TEST_F(FldEditTest, ASumFieldHoldsTheSumsOfExistingRowsAtOnce)
{
    // The deal gets product counts 2.5 and 4, so its sum is 6.5; a deal with no products gets 0
    // through the coalesce in the check below.
    const int deal = AddTestDeal();
    AddDealProduct(deal, 2.5, 10, 0);
    AddDealProduct(deal, 4, 1, 0);
    const int empty = AddTestDeal();
    TFld *f = add(sumOfCounts());
    EXPECT_EQ(f->AgrObjLink(), dealProducts());
    EXPECT_EQ(f->AgrFld(), obj("DEALPROD")->GetFldByField("DEALPROD_CNT"));
    EXPECT_EQ(Rows("select DEAL_CNT from DEAL where DEAL_ID = :D", {deal}), QStringList{"6.5"});
    EXPECT_EQ(Rows("select DEAL_CNT from DEAL where DEAL_ID = :D", {empty}), QStringList{"0"});
    // Every deal of the demo data: the column equals the sum.
    EXPECT_EQ(Scalar("select count(*) from DEAL D where D.DEAL_CNT <> "
                     "coalesce((select sum(P.DEALPROD_CNT) from DEALPROD P where P.DEAL_ID = D.DEAL_ID), 0)"),
              Variant(0));
    // The triggers keep it from now on.
    AddDealProduct(deal, 1.25, 1, 0);
    // 6.5 plus the new 1.25 gives 7.75 with no recompute call, so the triggers made with the field
    // keep the column.
    EXPECT_EQ(Rows("select DEAL_CNT from DEAL where DEAL_ID = :D", {deal}), QStringList{"7.75"});
    EXPECT_EQ(outOfStep(), QStringList{});
}

TEST_F(FldEditTest, ASavedFieldKeepsItsColumnInStep)
{
    TObj *o = stock();
    auto a = newFld(o, ftString, "Название", "SKLAD_NAME");
    a->Item("FLD_SIZE")->SetValue(10);
    TFld *name = add(std::move(a));
    TFld *rooms = add(newFld(o, ftInt, "Комнат", "SKLAD_ROOMS"));
    // The row gives the later refusals existing data to work against.
    Exec({"insert into SKLAD (SKLAD_ID) values (1)"});

    // Wider: the column follows, and a longer text fits.
    auto wider = savedFld(name);
    wider->Item("FLD_SIZE")->SetValue(30);
    PostFld(*wider);
    EXPECT_EQ(name->Size(), 30);
    EXPECT_TRUE(columns("SKLAD").contains("SKLAD_NAME varchar(30)"));
    // This text is 26 characters: it fits only after widening and is longer than the old 10 and
    // the 20 tried next.
    Exec({"update SKLAD set SKLAD_NAME = 'Двадцать пять символов ещё'"});

    const QStringList before = dbState();
    struct Refusal {
        const char *Name;
        TFld *Fld;
        const char *Item;
        Variant Value;
        QString Starts;
    };
    for (const Refusal &r :
         {Refusal{"narrower", name, "FLD_SIZE", Variant(20), "Размер поля нельзя уменьшить с 30 до 20"},
          Refusal{"type", name, "FLDTYPE_ID", code(ftInt), "Тип сохранённого поля изменить нельзя"},
          Refusal{"column", name, "FLD_FIELD", Variant("SKLAD_TITLE"), "Столбец сохранённого поля"},
          Refusal{"required over nulls", rooms, "FLD_NOTNULL", Variant(true), ""},
          Refusal{"default 0 of a text", name, "FLD_DEF0", Variant(true), "Значение по умолчанию 0"}}) {
        SCOPED_TRACE(r.Name);
        // The integer field was created required with default 0. It is made optional and its
        // values are set to null, so turning it back on runs into null rows.
        if (QString(r.Name) == "required over nulls") {
            // Not null already; drop it first to have something to refuse.
            auto off = savedFld(rooms);
            off->Item("FLD_NOTNULL")->SetValue(false);
            PostFld(*off);
            EXPECT_FALSE(rooms->NotNull());
            Exec({"update SKLAD set SKLAD_ROOMS = null"});
        }
        // The snapshot is taken per case, after any preparation, so the preparation itself is not
        // counted as a change.
        const QStringList state = dbState();
        auto e = savedFld(r.Fld);
        e->Item(r.Item)->SetValue(r.Value);
        try {
            PostFld(*e);
            ADD_FAILURE() << "saved";
        } catch (const ECheckFldException &x) {
            EXPECT_EQ(x.AtrItem, e->Item(r.Item));
            EXPECT_TRUE(x.Message().startsWith(r.Starts)) << x.Message().toStdString();
        }
        EXPECT_EQ(dbState(), state);
    }
    (void)before;
    // Filled, the field can be made required; the column says so.
    Exec({"update SKLAD set SKLAD_ROOMS = 2"});
    auto req = savedFld(rooms);
    req->Item("FLD_NOTNULL")->SetValue(true);
    PostFld(*req);
    EXPECT_TRUE(columns("SKLAD").contains("SKLAD_ROOMS INTEG not null"));
    EXPECT_EQ(outOfStep(), QStringList{});
}

TEST_F(FldEditTest, AFormulaIsStoredWithItsField)
{
    TObj *dp = obj("DEALPROD");
    auto a = newFld(dp, ftNum182, "Сумма копия", "DEALPROD_PAY2");
    TAtrItem *frml = a->Item("FLD_FRML_V");
    // The formula of DEALPROD_SUMBASE is copied, and its text is set as the item's value; the
    // formula flag follows from that.
    frml->Formula.Assign(dp->GetFldByField("DEALPROD_SUMBASE")->Formula);
    frml->SetValue(frml->Formula.Text());
    EXPECT_TRUE(a->Item("FLD_HASFRML")->AsBoolean());
    TFld *f = add(std::move(a));
    EXPECT_EQ(f->Formula.Text(), dp->GetFldByField("DEALPROD_SUMBASE")->Formula.Text());
    EXPECT_FALSE(f->Formula.Text().isEmpty());
    // The new field stores as many formula tree rows as the field it was copied from.
    EXPECT_EQ(Scalar("select count(*) from FRMLTREE where FLD_ID = :F", {f->Id()}),
              Scalar("select count(*) from FRMLTREE where FLD_ID = :F", {dp->GetFldByField("DEALPROD_SUMBASE")->Id()}));
    EXPECT_EQ(outOfStep(), QStringList{});
}

TEST_F(FldEditTest, DeletingAFieldDropsItsColumnLinkAndSum)
{
    TObj *o = stock();
    auto l = newFld(o, ftFK, "Товар", "PROD_ID");
    l->Item("OBJ_ID_V")->SetValue(obj("PROD")->Id());
    l->Item("FLD_FIELD")->SetValue("PROD_ID");
    TFld *link = add(std::move(l));
    TFld *rooms = add(newFld(o, ftInt, "Комнат", "SKLAD_ROOMS"));
    TFld *sum = add(sumOfCounts());
    // The link id is read before the deletes, because the link object is gone afterwards.
    const int linkId = o->ParentList.GetByFld(link)->Id();

    DeleteFld(rooms);
    EXPECT_EQ(findFld(o, "SKLAD_ROOMS"), nullptr);
    DeleteFld(link);
    EXPECT_EQ(obj("PROD")->ChildList.GetById(linkId), nullptr);
    EXPECT_EQ(o->ParentList.Count(), 0);
    EXPECT_EQ(Scalar("select count(*) from DEP where DEP_ID = :D", {linkId}), Variant(0));
    DeleteFld(sum);
    // All triggers of the sum, named from its column DEAL_CNT_, go with the field.
    EXPECT_EQ(Scalar("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME starting with 'DEAL_CNT_'"), Variant(0));
    EXPECT_EQ(columns("SKLAD"), QStringList{"SKLAD_ID PK not null"});
    EXPECT_FALSE(columns("DEAL").join(",").contains("DEAL_CNT"));
    EXPECT_EQ(outOfStep(), QStringList{});

    const QStringList before = dbState();
    struct Refusal {
        const char *Table, *Field;
        QString Starts;
    };
    for (const Refusal &r :
         {Refusal{"DEALPROD", "DEALPROD_PRICE", "Поле \"Цена\" удалить нельзя. Поле используется в формуле"},
          Refusal{"PRODPAYM", "PRODPAYM_SUM", "Поле \"Сумма\" удалить нельзя. Поле суммируется полем \"Оплачено\""},
          Refusal{"FLD", "FLD_CAPT", "Системное поле удалить нельзя."},
          Refusal{"SKLAD", "SKLAD_ID", "Ключевое поле удаляется только вместе с объектом."}}) {
        SCOPED_TRACE(r.Field);
        // Only the key of SKLAD, which exists only in developer mode, is tried with it on. The
        // other cases are demo fields refused because of a formula use, a summing field or their
        // system status.
        DevMode = QString(r.Table) == "SKLAD";
        const QString msg = errorText([&] { DeleteFld(obj(r.Table)->GetFldByField(r.Field)); });
        EXPECT_TRUE(msg.startsWith(r.Starts)) << msg.toStdString();
        DevMode = false;
    }
    EXPECT_EQ(dbState(), before);
}

// A link whose parent's delete empties this table has a trigger on the
// parent that reads the link's column: deleting the field drops it first.
TEST_F(FldEditTest, DeletingALinkWithADeleteTriggerDropsTheTriggerFirst)
{
    TObj *o = stock();
    auto l = newFld(o, ftFK, "Клиент");
    l->Item("OBJ_ID_V")->SetValue(obj("CLIENT")->Id());
    l->Item("FLD_FIELD")->SetValue("CLIENT_ID");
    TFld *link = add(std::move(l));
    TObjLink *dep = o->ParentList.GetByFld(link);
    ASSERT_NE(dep, nullptr);
    db->StartTransaction();
    // The delete trigger is made directly on the parent. The flag is then written both to DEP and
    // to the link in memory so the two agree, which the next check confirms.
    CreateFKTrigger(*db, "CLIENT", "SKLAD", "CLIENT_ID", "CLIENT_ID");
    db->CommitTransaction();
    Exec({QString("update DEP set DEP_DELTR = 1 where DEP_ID = %1").arg(dep->Id())});
    dep->SetDelTr(true);
    const QString trigger = "select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'FK_CLIENT_SKLAD_BD0'";
    ASSERT_EQ(Scalar(trigger), Variant(1));
    EXPECT_EQ(outOfStep(), QStringList{});

    // The trigger is named FK_ plus the parent, child and BD0, and it must be gone along with the
    // column it reads.
    DeleteFld(link);
    EXPECT_EQ(Scalar(trigger), Variant(0));
    EXPECT_EQ(findFld(o, "CLIENT_ID"), nullptr);
    EXPECT_EQ(outOfStep(), QStringList{});
}

// The guards that check the rights on a server read a row's owner and its
// master: they follow the owner flag and the main link, and let the owner
// field go.
TEST_F(FldEditTest, TheGuardsFollowTheOwnerAndTheMainLink)
{
    TObj *o = stock();
    // Reads the source of SKLAD's guard trigger named VMX$SKLAD$ plus the suffix.
    auto guard = [&](const char *suffix) {
        return Scalar("select RDB$TRIGGER_SOURCE from RDB$TRIGGERS where RDB$TRIGGER_NAME = :N",
                      {QString("VMX$SKLAD$") + suffix})
            .toString();
    };
    ASSERT_FALSE(guard("BU").isEmpty());
    // With no owner field yet, the update guard does not mention USR_ID.
    EXPECT_FALSE(guard("BU").contains("USR_ID"));

    auto a = newFld(o, ftFK, "Ответственный", "USR_ID");
    a->Item("OBJ_ID_V")->SetValue(obj("USR")->Id());
    a->Item("FLD_FIELD")->SetValue("USR_ID");
    a->Item("FLD_ACC")->SetValue(true);
    TFld *owner = add(std::move(a));
    // The update and delete guards read the old owner, and the insert guard reads the new one.
    EXPECT_TRUE(guard("BU").contains("OLD.USR_ID"));
    EXPECT_TRUE(guard("BD").contains("OLD.USR_ID"));
    EXPECT_TRUE(guard("AI").contains("NEW.USR_ID"));
    EXPECT_EQ(outOfStep(), QStringList{});

    auto off = savedFld(owner);
    off->Item("FLD_ACC")->SetValue(false);
    PostFld(*off);
    // The owner is no longer what the decision gets (the column is still
    // one the guard's test of a changed row reads).
    EXPECT_FALSE(guard("BU").contains("OLD.USR_ID);"));
    EXPECT_FALSE(guard("BD").contains("OLD.USR_ID"));
    EXPECT_EQ(outOfStep(), QStringList{});

    auto on = savedFld(owner);
    on->Item("FLD_ACC")->SetValue(true);
    PostFld(*on);
    EXPECT_TRUE(guard("BU").contains("OLD.USR_ID"));

    // Lines of a stock under it: their guards check the stock's owner.
    DevMode = true;
    TObj *line = PostObj(*newObj("Место склада", "SKLADPOS"));
    DevMode = false;
    auto l = newFld(line, ftFK, "Склад", "SKLAD_ID");
    l->Item("OBJ_ID_V")->SetValue(o->Id());
    l->Item("FLD_FIELD")->SetValue("SKLAD_ID");
    TFld *link = add(std::move(l));
    // The link made by the SKLAD_ID field is posted again as the main link of the place, which
    // rebuilds the place's guards.
    TAtrDep main;
    main.SetObj(obj("DEP"));
    main.SetRecId(line->ParentList.GetByFld(link)->Id());
    main.Item("DEP_MAIN")->SetValue(true);
    PostDep(main);
    EXPECT_EQ(outOfStep(), QStringList{});
    const QString lineGuard =
        Scalar("select RDB$TRIGGER_SOURCE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'VMX$SKLADPOS$BU'").toString();
    // The place's guard looks up the stock's owner by its master key, parameter m0.
    EXPECT_TRUE(lineGuard.contains("select 1, USR_ID, cast(null as integer) from SKLAD where SKLAD_ID = :m0"))
        << lineGuard.toStdString();

    // The owner column goes although the guards read it.
    DeleteFld(owner);
    EXPECT_FALSE(columns("SKLAD").join(",").contains("USR_ID"));
    EXPECT_FALSE(guard("BU").contains("USR_ID"));
    EXPECT_EQ(outOfStep(), QStringList{});
}

TEST_F(FldEditTest, EverySaveSurvivesAFailureAtEachStatement)
{
    TObj *o = stock();
    const int deal = AddTestDeal();
    AddDealProduct(deal, 2, 3, 0);
    TFld *name = nullptr;
    // The steps share name: the first saved field is kept, and the last step widens it, so the
    // order of steps matters.
    struct Step {
        const char *Name;
        std::function<std::unique_ptr<TAtrFld>()> Make;
    };
    const std::vector<Step> steps = {
        {"text",
         [&] {
             auto a = newFld(o, ftString, "Название", "SKLAD_NAME");
             a->Item("FLD_SIZE")->SetValue(20);
             return a;
         }},
        {"link",
         [&] {
             auto a = newFld(o, ftFK, "Товар");
             a->Item("OBJ_ID_V")->SetValue(obj("PROD")->Id());
             a->Item("FLD_FIELD")->SetValue("PROD_ID");
             return a;
         }},
        {"sum", [&] { return sumOfCounts(); }},
        {"formula",
         [&] {
             auto a = newFld(obj("DEALPROD"), ftNum182, "Копия", "DEALPROD_PAY2");
             TAtrItem *frml = a->Item("FLD_FRML_V");
             frml->Formula.Assign(obj("DEALPROD")->GetFldByField("DEALPROD_SUMBASE")->Formula);
             frml->SetValue(frml->Formula.Text());
             return a;
         }},
        {"wider",
         [&] {
             auto a = savedFld(name);
             a->Item("FLD_SIZE")->SetValue(60);
             a->Item("FLD_CAPT")->SetValue(QStringLiteral("Полное название"));
             return a;
         }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.Name);
        auto a = s.Make();
        TFld *saved = nullptr;
        const int statements = SaveThroughFailures(*a, [&] { saved = PostFld(*a); });
        // The count is how many statements the save ran, and each of them was failed once along
        // the way.
        EXPECT_GT(statements, 1);
        ASSERT_NE(saved, nullptr);
        if (!name)
            name = saved;
        EXPECT_EQ(outOfStep(), QStringList{});
        if (saved->AgrObjLink()) {
            // The sums, failing after the field was saved, come with the
            // next save of the field.
            db->ibtrc->SetFailAtStatement(1);
            EXPECT_ANY_THROW(RecomputeSumFld(*saved));
            EXPECT_EQ(Rows("select DEAL_CNT from DEAL where DEAL_ID = :D", {deal}), QStringList{"0"});
            auto again = savedFld(saved);
            PostFld(*again);
            RecomputeSumFld(*saved);
            EXPECT_EQ(Rows("select DEAL_CNT from DEAL where DEAL_ID = :D", {deal}), QStringList{"2"});
        }
    }
}

TEST_F(FldEditTest, DeletingAFieldSurvivesAFailureAtEachStatement)
{
    TObj *o = stock();
    auto l = newFld(o, ftFK, "Товар");
    l->Item("OBJ_ID_V")->SetValue(obj("PROD")->Id());
    l->Item("FLD_FIELD")->SetValue("PROD_ID");
    add(std::move(l));
    add(sumOfCounts());
    // Both the link field and the sum field are deleted through failures at each statement, with
    // the catalogue checked after each.
    for (TFld *f : {o->GetFldByField("PROD_ID"), obj("DEAL")->GetFldByField("DEAL_CNT")}) {
        SCOPED_TRACE(f->Field().toStdString());
        DeleteThroughFailures([&] { DeleteFld(f); });
        EXPECT_EQ(outOfStep(), QStringList{});
    }
}

}  // namespace
