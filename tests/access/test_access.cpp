#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "data/accchoices.h"
#include "data/usrobjacc.h"
#include "record/currrate.h"
#include "support/failinject.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

namespace {

class AccessTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
    }
    void setRights(TObj *o, TAcc noOwn, TAcc own)
    {
        o->Acc = std::make_unique<TUOA>();
        o->Acc->InitData();
        o->Acc->SetNoOwn(noOwn);
        o->Acc->SetOwn(own);
    }
    Variant code(TAcc a) { return db->AccToCode(a); }
};

struct AccCase {
    const char *name;
    const char *table;  // DEAL has an owner field, CLIENT has none
    TAcc noOwn, own;
    bool owned;     // the record has an owner
    TAcc grp, usr;  // detail rights of the owner's group and user (aNone: no row)
    TAcc asked;
    bool expected;
};

TEST_F(AccessTest, DecisionForOneRecord)
{
    const AccCase cases[] = {
        {"no owner field: NoOwn decides", "CLIENT", aReadCard, aFull, true, aFull, aFull, aEdit, false},
        {"no owner field: NoOwn grants", "CLIENT", aReadCard, aNoAcc, true, aNone, aNone, aReadCard, true},
        {"owner field, no owner: NoOwn", "DEAL", aNoAcc, aFull, false, aNone, aNone, aReadTable, false},
        {"owner field, no owner, Detail: NoOwn", "DEAL", aEdit, aDetail, false, aNone, aNone, aEdit, true},
        {"owned: Own", "DEAL", aNoAcc, aEdit, true, aNone, aNone, aEdit, true},
        {"owned: Own is not enough", "DEAL", aFull, aEdit, true, aNone, aNone, aFull, false},
        {"Detail: user row wins over group", "DEAL", aNoAcc, aDetail, true, aFull, aReadTable, aReadTable, true},
        {"Detail: user row limits", "DEAL", aNoAcc, aDetail, true, aFull, aReadTable, aFull, false},
        {"Detail: group row", "DEAL", aNoAcc, aDetail, true, aEdit, aNone, aEdit, true},
        {"Detail: group row limits", "DEAL", aNoAcc, aDetail, true, aEdit, aNone, aFull, false},
        {"Detail: neither row", "DEAL", aFull, aDetail, true, aNone, aNone, aReadTable, false},
        {"levels include the lower ones", "DEAL", aNoAcc, aFull, true, aNone, aNone, aReadTable, true},
    };
    for (const AccCase &k : cases) {
        SCOPED_TRACE(k.name);
        TObj *o = db->ObjList->GetObjByTable(k.table);
        setRights(o, k.noOwn, k.own);
        const Variant own = k.owned ? Variant(1) : Variant::null();
        const Variant grp = k.grp == aNone ? Variant::null() : code(k.grp);
        const Variant usr = k.usr == aNone ? Variant::null() : code(k.usr);
        EXPECT_EQ(o->CanAcc(own, grp, usr, k.asked), k.expected);
    }
    EXPECT_EQ(db->ObjList->GetObjByTable("DEAL")->GetAccFld()->Field(), "USR_ID");
    EXPECT_EQ(db->ObjList->GetObjByTable("CLIENT")->GetAccFld(), nullptr);
}

TEST_F(AccessTest, AccessRecordLoad)
{
    ActAs("ivanov");
    TObj *client = db->ObjList->GetObjByTable("CLIENT");
    const int usr = db->CurrentUserId;
    Exec({QStringLiteral("delete from UOA where USR_ID = %1 and OBJ_ID = %2").arg(usr).arg(client->Id())});
    client->ReadAcc();
    EXPECT_TRUE(client->Acc->Id().isNull());
    EXPECT_EQ(client->Acc->UsrId(), Variant(usr));
    EXPECT_EQ(client->Acc->ObjId(), Variant(client->Id()));
    EXPECT_EQ(client->Acc->NoOwn(), aNoAcc);
    EXPECT_FALSE(client->Acc->AddNew());

    // A stored row with null codes reads as "no access", never "not set".
    Exec({QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE) "
                         "values (gen_id(UOA_ID, 1), %1, %2, null, null, 1, 0)")
              .arg(usr)
              .arg(client->Id())});
    client->ReadAcc();
    EXPECT_FALSE(client->Acc->Id().isNull());
    EXPECT_EQ(client->Acc->NoOwn(), aNoAcc);
    EXPECT_EQ(client->Acc->Own(), aNoAcc);
    EXPECT_TRUE(client->Acc->AddNew());
    EXPECT_FALSE(client->CanAcc(Variant::null(), Variant::null(), Variant::null(), aReadTable));
}

class CurrRateTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        Exec({"insert into CURR (CURR_ID, CURR_CODE, CURR_NAME, CURR_BASE) values (gen_id(CURR_ID, 1), 'TST', "
              "'Тестовая', 0)"});
        curr = int(Scalar("select CURR_ID from CURR where CURR_CODE = 'TST'").toInt());
        Exec({QStringLiteral("insert into CURRATE (CURRATE_ID, CURR_ID, CURRATE_DATE, CURRATE_VALUE) values "
                             "(gen_id(CURRATE_ID, 1), %1, '2025-03-01', 90.1234)")
                  .arg(curr),
              QStringLiteral("insert into CURRATE (CURRATE_ID, CURR_ID, CURRATE_DATE, CURRATE_VALUE) values "
                             "(gen_id(CURRATE_ID, 1), %1, '2025-03-10', 95.5)")
                  .arg(curr)});
        base = int(Scalar("select CURR_ID from CURR where CURR_BASE = 1").toInt());
    }
    int curr = 0, base = 0;
};

TEST_F(CurrRateTest, RatesByDateWithCache)
{
    TCurrRateTable t;
    EXPECT_EQ(t.GetRate(base, QDate(2020, 1, 1)), Variant(1));
    EXPECT_EQ(t.RateQueries(), 0);
    EXPECT_TRUE(t.GetRate(curr, Variant::null()).isNull());
    EXPECT_TRUE(t.GetRate(Variant::null(), QDate(2025, 3, 5)).isNull());

    EXPECT_EQ(t.GetRate(curr, QDate(2025, 3, 5)), Variant(90.1234));
    EXPECT_EQ(t.GetRate(curr, QDate(2025, 3, 10)), Variant(95.5));
    EXPECT_EQ(t.GetRate(curr, QDate(2025, 4, 1)), Variant(95.5));
    EXPECT_EQ(t.RateQueries(), 3);
    // Asked again: from the cache, no new query.
    EXPECT_EQ(t.GetRate(curr, QDate(2025, 3, 5)), Variant(90.1234));
    EXPECT_EQ(t.RateQueries(), 3);
    // Another day that falls back on the same rate row is a new question.
    EXPECT_EQ(t.GetRate(curr, QDate(2025, 3, 6)), Variant(90.1234));
    EXPECT_EQ(t.RateQueries(), 4);

    EXPECT_EQ(errorText([&] { t.GetRate(curr, QDate(2025, 2, 28)); }),
              QStringLiteral("Курс не найден для валюты с кодом \"%1\" на дату \"28.02.2025\".").arg(curr));
    EXPECT_EQ(int(t.Cache().size()), 4);
}

TEST_F(CurrRateTest, MissingBaseCurrencyAndRetry)
{
    Exec({"update CURR set CURR_BASE = 0"});
    TCurrRateTable t;
    EXPECT_EQ(errorText([&] { t.GetRate(curr, QDate(2025, 3, 5)); }),
              "Невозможно получить курс, т.к. не указана базовая валюта.");
    EXPECT_TRUE(t.BaseValuteCode.isNull());
    Exec({QStringLiteral("update CURR set CURR_BASE = 1 where CURR_ID = %1").arg(base)});
    EXPECT_EQ(t.GetRate(curr, QDate(2025, 3, 5)), Variant(90.1234));
}

// The editor's save without a window: a new access record with a group's and
// a user's detail right. A failure at any statement leaves the database as
// it was; the keys come back only from the save that committed.
TEST_F(AccessTest, UsrObjAccSaveIsOneTransaction)
{
    const Variant sidorov = Scalar("select USR_ID from USR where USR_LOGIN = 'sidorov'");
    const Variant petrova = Scalar("select USR_ID from USR where USR_LOGIN = 'petrova'");
    const Variant store = Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Склад'");
    TObj *prod = db->ObjList->GetObjByTable("PROD");
    const QString of = QStringLiteral("(select UOA_ID from UOA where USR_ID = %1 and OBJ_ID = %2)")
                           .arg(sidorov.toString())
                           .arg(prod->Id());
    Exec({"delete from UGA where UOA_ID in " + of, "delete from UUA where UOA_ID in " + of,
          QStringLiteral("delete from UOA where USR_ID = %1 and OBJ_ID = %2").arg(sidorov.toString()).arg(prod->Id())});
    TUOA uoa;
    uoa.Load(sidorov.toInt(), prod->Id());
    ASSERT_TRUE(uoa.Id().isNull());
    uoa.SetNoOwn(aReadCard);
    uoa.SetAddNew(true);
    const std::vector<TDetAcc> changed{{false, store, aEdit, Variant::null()},
                                       {true, petrova, aFull, Variant::null()},
                                       {true, sidorov, aAsGroup, Variant::null()}};
    auto count = [&](const char *table) { return Scalar(QStringLiteral("select count(*) from %1").arg(table)); };
    const Variant uoas = count("UOA"), ugas = count("UGA"), uuas = count("UUA");
    TUsrObjAccKeys keys;
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { keys = SaveUsrObjAcc(uoa, changed); },
        [&](int n) {
            EXPECT_EQ(count("UOA"), uoas) << n;
            EXPECT_EQ(count("UGA"), ugas) << n;
            EXPECT_EQ(count("UUA"), uuas) << n;
            EXPECT_TRUE(uoa.Id().isNull()) << n;
        });
    // The access record looked for and the user's row held, then three rows
    // written: the user's own "as the group" is no row.
    EXPECT_EQ(statements, 5);
    ASSERT_FALSE(keys.UOAId.isNull());
    TUOA stored;
    stored.Load(sidorov.toInt(), prod->Id());
    EXPECT_EQ(stored.Id(), keys.UOAId);
    EXPECT_EQ(stored.NoOwn(), aReadCard);
    EXPECT_EQ(stored.Own(), aNoAcc);
    EXPECT_TRUE(stored.AddNew());
    const std::vector<TDetAcc> det = LoadDetAcc(keys.UOAId);
    ASSERT_EQ(det.size(), 2u);
    ASSERT_EQ(keys.RecIds.size(), 3u);
    EXPECT_TRUE(keys.RecIds[2].isNull());
    for (size_t i = 0; i < det.size(); ++i) {
        EXPECT_EQ(det[i].User, changed[i].User);
        EXPECT_EQ(det[i].Id, changed[i].Id);
        EXPECT_EQ(det[i].Acc, changed[i].Acc);
        EXPECT_EQ(det[i].RecId, keys.RecIds[i]);
    }
}

// Two administrators hold the same rights open. What the second saves over
// the first one's committed change is refused with the rights named, before
// anything is written; what he did not touch is never written; his own
// values go over theirs only once he has seen them.
TEST_F(AccessTest, RightsSavedOverAnotherAdministratorStopAndName)
{
    const Variant ivanov = Scalar("select USR_ID from USR where USR_LOGIN = 'ivanov'");
    const Variant sales = Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Отдел продаж'");
    TObj *deal = db->ObjList->GetObjByTable("DEAL");
    TObj *uoaObj = db->ObjList->GetObjByTable("UOA");
    TUOA uoa, read;
    uoa.Load(ivanov.toInt(), deal->Id());
    read.Load(ivanov.toInt(), deal->Id());
    ASSERT_FALSE(uoa.Id().isNull());
    ASSERT_EQ(uoa.NoOwn(), aEdit);
    ASSERT_TRUE(uoa.AddNew());
    const Variant ugaId = Scalar("select UGA_ID from UGA where UOA_ID = :U and USRGRP_ID = :G", {uoa.Id(), sales});
    ASSERT_FALSE(ugaId.isNull());
    ASSERT_EQ(Scalar("select ACC_ID from UGA where UGA_ID = :I", {ugaId}), code(aReadCard));

    // The other administrator changes the level without an owner, the "add"
    // flag and the sales group's level, and commits.
    OtherDesk other(dbPath);
    other.Run(QStringLiteral("update UOA set NOOWNACC_ID = %1, UOA_ADD = 0 where UOA_ID = %2")
                  .arg(code(aReadTable).toString(), uoa.Id().toString()));
    other.Run(
        QStringLiteral("update UGA set ACC_ID = %1 where UGA_ID = %2").arg(code(aFull).toString(), ugaId.toString()));

    // This one changes the same two levels to others, and the tree flag.
    uoa.SetNoOwn(aReadCard);
    uoa.SetTree(true);
    std::vector<TDetAcc> changed{{false, sales, aEdit, ugaId, aReadCard, QStringLiteral("Отдел продаж")}};
    const QStringList before =
        Rows("select NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE from UOA where UOA_ID = :U", {uoa.Id()})
        + Rows("select USRGRP_ID, ACC_ID from UGA where UOA_ID = :U order by 1", {uoa.Id()});
    std::vector<TAccChange> changes;
    try {
        SaveUsrObjAcc(uoa, changed, &read);
        FAIL() << "saved over the other administrator's change";
    } catch (const EAccChangedSinceRead &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Пока права были открыты у вас, другой администратор изменил и сохранил:\n"
                                 "\"%1\": сейчас «%2», у вас «%3»\n"
                                 "\"Отдел продаж\": сейчас «%4», у вас «%5»")
                      .arg(uoaObj->GetFldByField("NOOWNACC_ID")->Capt(), db->AccToName(aReadTable),
                           db->AccToName(aReadCard), db->AccToName(aFull), db->AccToName(aEdit)));
        changes = e.Changes;
    }
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].Field, "NOOWNACC_ID");
    EXPECT_EQ(changes[0].NowAcc, aReadTable);
    EXPECT_EQ(changes[1].Det, 0);
    EXPECT_EQ(changes[1].NowAcc, aFull);
    EXPECT_EQ(changes[1].NowRecId, ugaId);
    // Nothing was written, the tree flag included.
    EXPECT_EQ(Rows("select NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE from UOA where UOA_ID = :U", {uoa.Id()})
                  + Rows("select USRGRP_ID, ACC_ID from UGA where UOA_ID = :U order by 1", {uoa.Id()}),
              before);

    // Seen: his values go over theirs. The "add" flag he did not touch keeps
    // the other administrator's value.
    read.SetNoOwn(changes[0].NowAcc);
    changed[0].ReadAcc = changes[1].NowAcc;
    changed[0].RecId = changes[1].NowRecId;
    const TUsrObjAccKeys keys = SaveUsrObjAcc(uoa, changed, &read);
    EXPECT_EQ(keys.UOAId, uoa.Id());
    EXPECT_EQ(keys.RecIds, std::vector<Variant>{ugaId});
    TUOA stored;
    stored.Load(ivanov.toInt(), deal->Id());
    EXPECT_EQ(stored.NoOwn(), aReadCard);
    EXPECT_FALSE(stored.AddNew());
    EXPECT_TRUE(stored.Tree());
    EXPECT_EQ(stored.Own(), aDetail);
    EXPECT_EQ(Rows("select ACC_ID from UGA where UOA_ID = :U and USRGRP_ID = :G", {uoa.Id(), sales}),
              QStringList{code(aEdit).toString()});

    // A right changed to the very level the other administrator chose is no
    // conflict; a flag cannot be one.
    other.Run(QStringLiteral("update UOA set OWNACC_ID = %1, UOA_TREE = 0 where UOA_ID = %2")
                  .arg(code(aFull).toString(), uoa.Id().toString()));
    TUOA again, againRead;
    againRead.Load(ivanov.toInt(), deal->Id());  // as read before the other's commit
    againRead.SetOwn(aDetail);
    againRead.SetTree(true);
    again.Load(ivanov.toInt(), deal->Id());
    again.SetOwn(aFull);
    again.SetTree(false);
    EXPECT_NO_THROW(SaveUsrObjAcc(again, {}, &againRead));
}

// Neither administrator had an access record for the user and the object;
// both add one. The second is told about the first one's levels, and after
// his answer there is still one record with one row per group.
TEST_F(AccessTest, RightsAddedByTwoAdministratorsMakeOneRecord)
{
    const Variant sidorov = Scalar("select USR_ID from USR where USR_LOGIN = 'sidorov'");
    const Variant store = Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Склад'");
    TObj *prod = db->ObjList->GetObjByTable("PROD");
    const QString of = QStringLiteral("(select UOA_ID from UOA where USR_ID = %1 and OBJ_ID = %2)")
                           .arg(sidorov.toString())
                           .arg(prod->Id());
    Exec({"delete from UGA where UOA_ID in " + of, "delete from UUA where UOA_ID in " + of,
          QStringLiteral("delete from UOA where USR_ID = %1 and OBJ_ID = %2").arg(sidorov.toString()).arg(prod->Id())});
    TUOA uoa, read;
    uoa.Load(sidorov.toInt(), prod->Id());
    read.Load(sidorov.toInt(), prod->Id());
    ASSERT_TRUE(uoa.Id().isNull());

    // The other administrator's record, with a row for the store group, is
    // being written: the user's row is held until he commits.
    OtherDesk other(dbPath);
    other.Run(QStringLiteral("select USR_ID from USR where USR_ID = %1 with lock").arg(sidorov.toString()), false);
    other.Run(QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, UOA_ADD, UOA_TREE) "
                             "values (gen_id(UOA_ID, 1), %1, %2, %3, 1, 0)")
                  .arg(sidorov.toString())
                  .arg(prod->Id())
                  .arg(code(aReadTable).toString()),
              false);
    other.Run(QStringLiteral("insert into UGA (UGA_ID, UOA_ID, USRGRP_ID, ACC_ID) "
                             "select gen_id(UGA_ID, 1), UOA_ID, %1, %2 from UOA where USR_ID = %3 and OBJ_ID = %4")
                  .arg(store.toString(), code(aFull).toString(), sidorov.toString())
                  .arg(prod->Id()),
              false);
    uoa.SetNoOwn(aEdit);
    std::vector<TDetAcc> changed{{false, store, aEdit, Variant::null(), DetAccDefault(false), "Склад"}};
    // While his transaction is open this save cannot take the user's row.
    const QString locked = errorText([&] { SaveUsrObjAcc(uoa, changed, &read); });
    EXPECT_NE(locked, "<no error>");
    other.Run("select 1 from RDB$DATABASE");  // commits
    EXPECT_EQ(
        Scalar(QStringLiteral("select count(*) from UOA where USR_ID = :U and OBJ_ID = :O"), {sidorov, prod->Id()}),
        Variant(1));

    // Committed: both levels are reported.
    std::vector<TAccChange> changes;
    try {
        SaveUsrObjAcc(uoa, changed, &read);
        FAIL() << "a second access record was added";
    } catch (const EAccChangedSinceRead &e) {
        changes = e.Changes;
        EXPECT_TRUE(e.Message().contains(
            QStringLiteral("\"Склад\": сейчас «%1», у вас «%2»").arg(db->AccToName(aFull), db->AccToName(aEdit))))
            << e.Message().toStdString();
    }
    ASSERT_EQ(changes.size(), 2u);
    // He takes theirs for the group and keeps his level without an owner.
    read.SetNoOwn(changes[0].NowAcc);
    changed.clear();
    const TUsrObjAccKeys keys = SaveUsrObjAcc(uoa, changed, &read);
    EXPECT_EQ(
        Rows("select UOA_ID, NOOWNACC_ID, UOA_ADD from UOA where USR_ID = :U and OBJ_ID = :O", {sidorov, prod->Id()}),
        QStringList{keys.UOAId.toString() + "|" + code(aEdit).toString() + "|1"});
    EXPECT_EQ(Rows("select USRGRP_ID, ACC_ID from UGA where UOA_ID = :U", {keys.UOAId}),
              QStringList{store.toString() + "|" + code(aFull).toString()});
}

}  // namespace
