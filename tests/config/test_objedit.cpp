// Objects created, made hierarchical and back, and deleted: the table, the
// catalogue rows and the memory follow each step, refusals change nothing,
// and every save survives a failure at each of its statements.

#include "confeditfixture.h"
#include "config/fldedit.h"
#include "config/objedit.h"
#include "db/dbguard.h"
#include "db/schema.h"

#include <gtest/gtest.h>

namespace {

class ObjEditTest : public ConfEditTest {
protected:
    // A reference book "Склад" with a text field and three rows.
    TObj *stock()
    {
        // The stock key is called SKLAD_ID only because developer mode is on. The inserts below
        // rely on that name, both for the column and for its sequence.
        DevMode = true;
        auto a = newObj("Склад", "sklad");
        TObj *o = PostObj(*a);
        auto name = newFld(o, ftString, "Название", "SKLAD_NAME");
        // A size of 50 is what later shows up as varchar(50), both in the stock's own columns and
        // in its group table's name column.
        name->Item("FLD_SIZE")->SetValue(50);
        PostFld(*name);
        // The three rows give the hierarchy tests data to move. Later tests expect all three to
        // land in the root group and to survive when the hierarchy is switched off.
        Exec({"insert into SKLAD (SKLAD_ID, SKLAD_NAME) values (gen_id(SKLAD_ID, 1), 'Первый')",
              "insert into SKLAD (SKLAD_ID, SKLAD_NAME) values (gen_id(SKLAD_ID, 1), 'Второй')",
              "insert into SKLAD (SKLAD_ID, SKLAD_NAME) values (gen_id(SKLAD_ID, 1), 'Третий')"});
        // Developer mode is switched back off so that every test starts outside it, whatever
        // stock() needed.
        DevMode = false;
        return o;
    }
};

TEST_F(ObjEditTest, ANewObjectGetsItsTableKeyLayoutAndCard)
{
    // Each case says whether developer mode is on and what name is typed. Empty Table or Key
    // values are replaced inside the loop by the generated names, once the ids are known.
    struct Case {
        bool Dev;
        QString Typed;
        QString Table, Key;  // empty: "TBL" / "FLD" + id
    };
    // Three cases. An empty name outside developer mode gives TBL<obj id> and FLD<key id>. "sklad"
    // in developer mode gives SKLAD and SKLAD_ID. " Stock2 " outside developer mode is trimmed and
    // uppercased to STOCK2, but its key stays FLD<key id>.
    for (const Case &c :
         {Case{false, "", "", ""}, Case{true, "sklad", "SKLAD", "SKLAD_ID"}, Case{false, " Stock2 ", "STOCK2", ""}}) {
        SCOPED_TRACE(c.Typed.toStdString());
        DevMode = c.Dev;
        auto a = newObj("Склад", c.Typed);
        TObj *o = PostObj(*a);
        ASSERT_NE(o, nullptr);
        // The expected names can only be built after the save, because the ids they contain are
        // handed out by it.
        const QString table = c.Table.isEmpty() ? QString("TBL%1").arg(o->Id()) : c.Table;
        ASSERT_NE(o->PKFld, nullptr);
        const QString key = c.Key.isEmpty() ? QString("FLD%1").arg(o->PKFld->Id()) : c.Key;
        EXPECT_EQ(o->Table(), table);
        EXPECT_EQ(o->PKFld->Field(), key);
        EXPECT_EQ(o->PKFld->Capt(), "Код");
        EXPECT_TRUE(o->PKFld->Sys());
        EXPECT_EQ(db->ObjList->GetObjByTable(table), o);
        EXPECT_EQ(columns(table), QStringList{key + " PK not null"});
        // The key's sequence carries the same name as the key column, whichever way that name was
        // made.
        EXPECT_EQ(Scalar("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = :G", {key}), Variant(1));
        // The save also writes a default layout row in TBL and a default card row in CARD, one
        // each.
        EXPECT_EQ(Scalar("select count(*) from TBL where OBJ_ID = :O and TBL_DEFAULT = 1", {o->Id()}), Variant(1));
        EXPECT_EQ(Scalar("select count(*) from CARD where OBJ_ID = :O and CARD_DEFAULT = 1", {o->Id()}), Variant(1));
        // The record is the object's row now.
        EXPECT_EQ(a->RecId(), o->Id());
        // Until its value template is made, a row reads as its key.
        Exec({QString("insert into %1 (%2) values (77)").arg(table, key)});
        // The key 77 comes back as the string "77".
        EXPECT_EQ(o->GetValueById(77), "77");
    }
    // Checked once, after all three objects exist: memory and catalogue must agree with each
    // other.
    EXPECT_EQ(outOfStep(), QStringList{});
}

TEST_F(ObjEditTest, BadTableNamesAreRefusedAtTheirControlBeforeAnyStatement)
{
    const QStringList before = dbState();
    const QStringList memory = memoryState();
    // Refused names: a leading digit, a hyphen, a reserved word, an existing table, non-Latin
    // letters, and a 29-letter name.
    for (const QString &name : {QString("1SKLAD"), QString("SKLAD-1"), QString("SELECT"), QString("DEAL"),
                                QString("ТОВАРЫ"), QString(29, 'A')}) {
        SCOPED_TRACE(name.toStdString());
        auto a = newObj("Склад", name);
        // A refusal must arrive as ECheckFldException tied to the OBJ_TABLE item. Any other
        // outcome fails the case, including a successful save.
        try {
            PostObj(*a);
            ADD_FAILURE() << "saved";
        } catch (const ECheckFldException &e) {
            EXPECT_EQ(e.AtrItem, a->GetByField("OBJ_TABLE"));
            EXPECT_FALSE(e.Message().isEmpty());
        }
        // The record stays unsaved and the statement tracer has counted nothing. This proves the
        // name was checked before any SQL was sent.
        EXPECT_TRUE(a->New);
        EXPECT_EQ(db->ibtrc->StatementsRun(), 0);
    }
    // Six refusals in a row leave neither the database nor the memory changed.
    EXPECT_EQ(dbState(), before);
    EXPECT_EQ(memoryState(), memory);
}

TEST_F(ObjEditTest, OnlyAReferenceBookCanBeHierarchical)
{
    auto a = newObj("Склад", "SKLAD");
    // OBJ_REF is cleared after OBJ_HASTREE is set, and the flag then reads false. A non-reference
    // object cannot keep a hierarchy.
    a->GetByField("OBJ_HASTREE")->SetValue(true);
    a->GetByField("OBJ_REF")->SetValue(false);
    EXPECT_FALSE(a->GetByField("OBJ_HASTREE")->AsBoolean());

    // The user table has its own hierarchy, and rights stand on it.
    const QStringList before = dbState();
    auto usr = savedObj(obj("USR"));
    usr->GetByField("OBJ_REF")->SetValue(true);
    usr->GetByField("OBJ_HASTREE")->SetValue(false);
    // Switching USR's hierarchy off is refused at a field check, even though OBJ_REF is explicitly
    // set true.
    EXPECT_THROW(PostObj(*usr), ECheckFldException);
    // The goods' groups are used by the goods' own filters and layouts.
    auto prod = savedObj(obj("PROD"));
    prod->GetByField("OBJ_HASTREE")->SetValue(false);
    // errorText runs the save and returns the message it fails with. That lets the test compare
    // the message's opening words.
    const QString msg = errorText([&] { PostObj(*prod); });
    EXPECT_TRUE(msg.startsWith("Иерархию объекта \"Товар\" снять нельзя")) << msg.toStdString();
    // The two refused saves leave the database exactly as it was before them.
    EXPECT_EQ(dbState(), before);
}

TEST_F(ObjEditTest, HierarchyOnPutsEveryRowIntoTheRootAndOffDropsIt)
{
    TObj *o = stock();
    // Developer mode is on for this save so the group table gets the name SKLADGRP rather than
    // TBL<id>.
    DevMode = true;
    auto a = savedObj(o);
    a->GetByField("OBJ_HASTREE")->SetValue(true);
    ASSERT_EQ(PostObj(*a), o);
    DevMode = false;
    EXPECT_TRUE(o->HasTree());
    // Switching the hierarchy on creates a second object, the group, marked Tree. It becomes the
    // stock's tree-link parent.
    TObj *g = db->ObjList->GetObjByTable("SKLADGRP");
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Tree());
    EXPECT_EQ(o->GetObjTreeLink()->ParentObj(), g);
    // The group table has a key, nested-set left and right bounds, and a name column.
    EXPECT_EQ(columns("SKLADGRP"), (QStringList{"SKLADGRP_ID PK not null", "SKLADGRP_LFT INTEG not null",
                                                "SKLADGRP_RGT INTEG not null", "SKLADGRP_NAME varchar(50)"}));
    // The link to the group is appended as the stock table's last column, and it gets a named
    // foreign key.
    EXPECT_EQ(columns("SKLAD").last(), "SKLADGRP_ID FK");
    EXPECT_EQ(
        Scalar("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'FK_SKLAD_SKLADGRP_ID'"),
        Variant(1));
    // Before the second step the root is missing; the data window and the
    // next save know it.
    EXPECT_TRUE(HierarchyIncomplete(*o));
    // The second step inserts the root and points every existing stock row at it.
    CompleteHierarchy(*o);
    EXPECT_FALSE(HierarchyIncomplete(*o));
    // The root is key 1 with bounds 1 and 2, so it has no children yet. All three stock rows
    // reference it.
    EXPECT_EQ(Rows("select SKLADGRP_ID, SKLADGRP_LFT, SKLADGRP_RGT, SKLADGRP_NAME from SKLADGRP"),
              QStringList{"1|1|2|Корень"});
    EXPECT_EQ(Rows("select distinct SKLADGRP_ID from SKLAD"), QStringList{"1"});
    // The sequence does not hand out the root's key again.
    EXPECT_EQ(db->GetGenId("SKLADGRP_ID"), 2);
    EXPECT_EQ(g->GetValueById(1), "Корень");
    EXPECT_EQ(outOfStep(), QStringList{});

    // Switching the hierarchy off removes the group object and its table, and drops the link
    // column. The three rows are kept.
    auto off = savedObj(o);
    off->GetByField("OBJ_HASTREE")->SetValue(false);
    PostObj(*off);
    EXPECT_FALSE(o->HasTree());
    EXPECT_EQ(findObj("SKLADGRP"), nullptr);
    EXPECT_EQ(columns("SKLADGRP"), QStringList{});
    EXPECT_EQ(columns("SKLAD"), (QStringList{"SKLAD_ID PK not null", "SKLAD_NAME varchar(50)"}));
    EXPECT_EQ(Scalar("select count(*) from SKLAD"), Variant(3));
    EXPECT_EQ(outOfStep(), QStringList{});
}

TEST_F(ObjEditTest, ANewHierarchicalObjectWithoutDeveloperMode)
{
    // No table name is typed and developer mode is off, so the group table is also named TBL<group
    // id>.
    auto a = newObj("Склад");
    a->GetByField("OBJ_HASTREE")->SetValue(true);
    TObj *o = PostObj(*a);
    CompleteHierarchy(*o);
    TObj *g = o->GetObjTreeLink()->ParentObj();
    EXPECT_EQ(g->Table(), QString("TBL%1").arg(g->Id()));
    // The root's name is found through the group's field with SId "Name", because that column's
    // name is generated.
    EXPECT_EQ(Scalar(QString("select %1 from %2").arg(g->GetFldBySId("Name")->Field(), g->Table())), Variant("Корень"));
    EXPECT_EQ(outOfStep(), QStringList{});
}

TEST_F(ObjEditTest, DeletingAnObjectDropsItsTablesAndRefusesWhatIsInUse)
{
    // The stock is given a completed hierarchy first, so the delete must remove two objects and
    // two tables.
    TObj *o = stock();
    auto a = savedObj(o);
    a->GetByField("OBJ_HASTREE")->SetValue(true);
    PostObj(*a);
    CompleteHierarchy(*o);
    const QString group = o->GetObjTreeLink()->ParentObj()->Table();
    const int id = o->Id();
    DeleteObj(o);
    EXPECT_EQ(findObj(id), nullptr);
    EXPECT_EQ(findObj(group), nullptr);
    EXPECT_EQ(columns("SKLAD"), QStringList{});
    EXPECT_EQ(columns(group), QStringList{});
    EXPECT_EQ(Scalar("select count(*) from OBJ where OBJ_TABLE in ('SKLAD', :G)", {group}), Variant(0));
    // No FLD row may be left pointing at a deleted OBJ row.
    EXPECT_EQ(Scalar("select count(*) from FLD F where not exists (select * from OBJ O where O.OBJ_ID = F.OBJ_ID)"),
              Variant(0));
    EXPECT_EQ(outOfStep(), QStringList{});

    const QStringList before = dbState();
    struct Refusal {
        const char *Table;
        const char *Starts;
    };
    // Three refusals, each checked by how its message begins: an object in use, a system object,
    // and a group table that belongs to another object.
    for (const Refusal &r :
         {Refusal{"PROD", "Объект \"Товар\" удалить нельзя."}, Refusal{"OBJ", "Системный объект удалить нельзя."},
          Refusal{"PRODGRP", "Это иерархия другого объекта"}}) {
        SCOPED_TRACE(r.Table);
        const QString msg = errorText([&] { DeleteObj(obj(r.Table)); });
        EXPECT_TRUE(msg.startsWith(r.Starts)) << msg.toStdString();
    }
    // Together the three refused deletes leave the database untouched.
    EXPECT_EQ(dbState(), before);
}

// The parent's trigger that empties a table reads the table: deleting the
// object drops it before the table.
TEST_F(ObjEditTest, DeletingAnObjectDropsTheDeleteTriggersOfItsLinks)
{
    TObj *o = stock();
    auto l = newFld(o, ftFK, "Клиент");
    l->Item("OBJ_ID_V")->SetValue(obj("CLIENT")->Id());
    l->Item("FLD_FIELD")->SetValue("CLIENT_ID");
    TFld *link = PostFld(*l);
    // The new link field shows up in the stock's parent list. Its DEP row is then marked for the
    // delete trigger.
    TObjLink *dep = o->ParentList.GetByFld(link);
    ASSERT_NE(dep, nullptr);
    db->StartTransaction();
    CreateFKTrigger(*db, "CLIENT", "SKLAD", "CLIENT_ID", "CLIENT_ID");
    db->CommitTransaction();
    // The flag is set both in DEP and in memory. Otherwise outOfStep at the end would report a
    // mismatch.
    Exec({QString("update DEP set DEP_DELTR = 1 where DEP_ID = %1").arg(dep->Id())});
    dep->SetDelTr(true);
    const QString trigger = "select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'FK_CLIENT_SKLAD_BD0'";
    ASSERT_EQ(Scalar(trigger), Variant(1));

    DeleteObj(o);
    // The delete also drops CLIENT's trigger that empties SKLAD. It drops that trigger before the
    // table the trigger reads.
    EXPECT_EQ(Scalar(trigger), Variant(0));
    EXPECT_EQ(findObj("SKLAD"), nullptr);
    // The link also leaves the parent's child list in memory, not just the catalogue rows.
    EXPECT_EQ(obj("CLIENT")->ChildList.GetByChiObjTable("SKLAD"), nullptr);
    EXPECT_EQ(outOfStep(), QStringList{});
}

// Each save of an object through a failure at each of its statements: the
// database and the memory stay as they were, the record too, and the plain
// run then does the whole change once.
TEST_F(ObjEditTest, EverySaveSurvivesAFailureAtEachStatement)
{
    TObj *o = stock();
    // The steps look the stock up by id when they run. Each then works on the catalogue as the
    // step before left it.
    const int stockId = o->Id();
    struct Step {
        const char *Name;
        std::function<std::unique_ptr<TAtrObj>()> Make;
    };
    // Order matters: "hierarchy off" undoes the hierarchy that "hierarchy on" just made on the
    // same stock.
    const std::vector<Step> steps = {
        {"new object", [&] { return newObj("Склад 2", "SKLAD2"); }},
        {"new hierarchical object",
         [&] {
             auto a = newObj("Склад 3");
             a->GetByField("OBJ_HASTREE")->SetValue(true);
             return a;
         }},
        {"hierarchy on",
         [&] {
             auto a = savedObj(db->ObjList->GetObjById(stockId));
             a->GetByField("OBJ_HASTREE")->SetValue(true);
             a->GetByField("OBJ_CAPT")->SetValue(QStringLiteral("Склад товаров"));
             return a;
         }},
        {"hierarchy off",
         [&] {
             auto a = savedObj(db->ObjList->GetObjById(stockId));
             a->GetByField("OBJ_HASTREE")->SetValue(false);
             return a;
         }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.Name);
        auto a = s.Make();
        // SaveThroughFailures returns how many statements the save needs. More than one shows
        // there were several places for a failure to land.
        const int statements = SaveThroughFailures(*a, [&] { PostObj(*a); });
        EXPECT_GT(statements, 1);
        // After a save, RecId holds the object's id, for new objects as well as existing ones.
        TObj *saved = db->ObjList->GetObjById(a->RecId());
        ASSERT_NE(saved, nullptr);
        // The second step, failing too, is completed by the next attempt.
        if (saved->HasTree()) {
            // Completing fails at its second statement. The hierarchy then still reads incomplete,
            // and a plain second run finishes it.
            db->ibtrc->SetFailAtStatement(2);
            EXPECT_ANY_THROW(CompleteHierarchy(*saved));
            EXPECT_TRUE(HierarchyIncomplete(*saved));
            CompleteHierarchy(*saved);
            EXPECT_FALSE(HierarchyIncomplete(*saved));
        }
        EXPECT_EQ(outOfStep(), QStringList{});
    }
}

TEST_F(ObjEditTest, DeletingAnObjectSurvivesAFailureAtEachStatement)
{
    TObj *o = stock();
    auto a = savedObj(o);
    a->GetByField("OBJ_HASTREE")->SetValue(true);
    PostObj(*a);
    CompleteHierarchy(*o);
    // The whole delete is run with a failure at each statement in turn. Only then is the stock
    // expected to be gone.
    DeleteThroughFailures([&] { DeleteObj(o); });
    EXPECT_EQ(findObj("SKLAD"), nullptr);
    EXPECT_EQ(outOfStep(), QStringList{});
}

}  // namespace
