// Links made, changed and deleted from the links tab: the link field, its
// column, the link row, the foreign key and the delete trigger follow each
// save; the catalogue in memory equals a fresh load; refusals change
// nothing; every save survives a failure at each of its statements.

#include "confeditfixture.h"
#include "config/depedit.h"
#include "config/fldedit.h"
#include "config/fldtypes.h"
#include "config/objedit.h"
#include "db/tdb.h"

#include <gtest/gtest.h>

namespace {

class DepEditTest : public ConfEditTest {
protected:
    // A reference book and an object that will be its detail.
    TObj *newObject(const char *capt, const char *table)
    {
        DevMode = true;
        auto a = newObj(capt, table);
        TObj *o = PostObj(*a);
        DevMode = false;
        return o;
    }
    // The record of a new link of APARENT, as the links tab starts it.
    std::unique_ptr<TAtrDep> newDep(TObj *AParent, TObj *AChild)
    {
        auto a = std::make_unique<TAtrDep>();
        a->SetObj(obj("DEP"));
        a->SetDefaultValues(obj("OBJ")->ChildList.GetByChiObjTable("DEP"), AParent->Id());
        if (AChild)
            a->Item("OBJ_ID_V")->SetValue(AChild->Id());
        return a;
    }
    std::unique_ptr<TAtrDep> savedDep(TObjLink *l)
    {
        auto a = std::make_unique<TAtrDep>();
        a->SetObj(obj("DEP"));
        a->SetRecId(l->Id());
        return a;
    }
    Variant triggers(const char *parent, const char *child)
    {
        return Scalar("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = :N",
                      {QString("FK_%1_%2_BD0").arg(parent, child)});
    }
};

TEST_F(DepEditTest, ANewLinkBringsItsFieldColumnKeyAndTrigger)
{
    TObj *stock = newObject("Склад", "SKLAD");
    TObj *item = newObject("Позиция склада", "SKLADPOS");
    DevMode = true;
    auto a = newDep(stock, item);
    DevMode = false;
    // What the tab proposes.
    EXPECT_EQ(a->Item("FLD_CAPT_V")->AsString(), "Склад");
    EXPECT_EQ(a->Item("FLD_FIELD_V")->AsString(), stock->PKFld->Field());
    EXPECT_EQ(db->CodeToFKRule(a->Item("FKRULE_ID")->Value()), fkCascade);
    EXPECT_TRUE(IsOn(a->Item("DEP_DET")->Value()));
    EXPECT_TRUE(IsOn(a->Item("DEP_MAIN")->Value()));
    a->Item("DEP_DELTR")->SetValue(true);

    const int statements = SaveThroughFailures(*a, [&] { PostDep(*a); });
    EXPECT_GE(statements, 5);
    TObjLink *l = stock->ChildList.GetByChiObjTable("SKLADPOS");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(a->Item("DEP_ID")->Value(), Variant(l->Id()));
    TFld *f = l->ChildFld();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Obj(), item);
    EXPECT_EQ(f->FKObj(), stock);
    EXPECT_EQ(f->Capt(), "Склад");
    EXPECT_EQ(item->ParentList.GetByFld(f), l);
    EXPECT_TRUE(l->Det() && l->MainDep() && l->DelTr());
    EXPECT_EQ(l->FKRule(), fkCascade);
    EXPECT_TRUE(columns("SKLADPOS").contains(f->Field() + " FK"));
    EXPECT_EQ(Scalar("select trim(R.RDB$DELETE_RULE) from RDB$REF_CONSTRAINTS R where R.RDB$CONSTRAINT_NAME = :N",
                     {"FK_SKLADPOS_" + f->Field()}),
              Variant("CASCADE"));
    EXPECT_EQ(triggers("SKLAD", "SKLADPOS"), Variant(1));
    EXPECT_EQ(outOfStep(), QStringList{});
}

// The trigger flag of a saved link: off drops the trigger, on makes it
// again, untouched makes no trigger statement; each through failures.
TEST_F(DepEditTest, TheDeleteTriggerFollowsItsFlag)
{
    TObj *stock = newObject("Склад", "SKLAD");
    TObj *item = newObject("Позиция склада", "SKLADPOS");
    auto a = newDep(stock, item);
    a->Item("DEP_DELTR")->SetValue(true);
    TObjLink *l = PostDep(*a);
    ASSERT_EQ(triggers("SKLAD", "SKLADPOS"), Variant(1));

    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        auto s = savedDep(l);
        s->Item("DEP_DELTR")->SetValue(on);
        SaveThroughFailures(*s, [&] { PostDep(*s); });
        EXPECT_EQ(triggers("SKLAD", "SKLADPOS"), Variant(on ? 1 : 0));
        EXPECT_EQ(l->DelTr(), on);
        EXPECT_EQ(outOfStep(), QStringList{});
    }
    // A caption change only: the trigger stays as it is.
    auto s = savedDep(l);
    s->Item("DEP_CAPT")->SetValue("Позиции");
    const int n = SaveThroughFailures(*s, [&] { PostDep(*s); });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(triggers("SKLAD", "SKLADPOS"), Variant(1));
    EXPECT_EQ(l->Capt(), "Позиции");
    EXPECT_EQ(outOfStep(), QStringList{});
}

TEST_F(DepEditTest, RefusalsChangeNothing)
{
    TObj *stock = newObject("Склад", "SKLAD");
    TObj *item = newObject("Позиция склада", "SKLADPOS");
    TObjLink *l = PostDep(*newDep(stock, item));
    const QStringList before = dbState();
    const QStringList memory = memoryState();
    struct Case {
        const char *Name;
        std::function<std::unique_ptr<TAtrDep>()> Make;
        const char *Item;
        QString Starts;
    };
    const std::vector<Case> cases = {
        {"no child object", [&] { return newDep(stock, nullptr); }, "OBJ_ID_V", "Невозможно добавить запись"},
        {"the same column again", [&] { return newDep(stock, item); }, "FLD_FIELD_V", ""},
        {"the rule of a saved link",
         [&] {
             auto s = savedDep(l);
             s->Item("FKRULE_ID")->SetValue(db->FKRuleToCode(fkNoAction));
             return s;
         },
         "FKRULE_ID", "Правило сохранённой связи изменить нельзя."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto a = c.Make();
        if (QString(c.Item) == "FLD_FIELD_V")
            a->Item("FLD_FIELD_V")->SetValue(l->ChildFld()->Field());
        try {
            PostDep(*a);
            ADD_FAILURE() << "saved";
        } catch (const ECheckFldException &e) {
            EXPECT_EQ(e.AtrItem, a->Item(c.Item)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().startsWith(c.Starts)) << e.Message().toStdString();
        }
        EXPECT_EQ(dbState(), before);
        EXPECT_EQ(memoryState(), memory);
    }
}

// Deleting a link drops its trigger, its column, its field and link rows,
// and lets the memory go of both; a system link stays.
TEST_F(DepEditTest, DeletingALinkDropsItsColumnAndRows)
{
    TObj *stock = newObject("Склад", "SKLAD");
    TObj *item = newObject("Позиция склада", "SKLADPOS");
    auto a = newDep(stock, item);
    a->Item("DEP_DELTR")->SetValue(true);
    TObjLink *l = PostDep(*a);
    const int depId = l->Id(), fldId = l->ChildFld()->Id();
    const QString column = l->ChildFld()->Field();
    DeleteThroughFailures([&] { DeleteDep(l); });
    EXPECT_EQ(stock->ChildList.GetByChiObjTable("SKLADPOS"), nullptr);
    EXPECT_EQ(item->ParentList.Count(), 0);
    EXPECT_EQ(findFld(item, column), nullptr);
    EXPECT_EQ(columns("SKLADPOS"), QStringList{"SKLADPOS_ID PK not null"});
    EXPECT_EQ(Scalar("select count(*) from DEP where DEP_ID = :D", {depId}), Variant(0));
    EXPECT_EQ(Scalar("select count(*) from FLD where FLD_ID = :F", {fldId}), Variant(0));
    EXPECT_EQ(triggers("SKLAD", "SKLADPOS"), Variant(0));
    EXPECT_EQ(outOfStep(), QStringList{});

    TObjLink *sys = nullptr;
    for (TObjLink *x : obj("OBJ")->ChildList)
        if (x->Sys())
            sys = x;
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(errorText([&] { DeleteDep(sys); }), "Системную связь удалить нельзя.");
}

}  // namespace
