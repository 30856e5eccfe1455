#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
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
    EXPECT_EQ(statements, 3);  // the user's own "as the group" is no row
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

}  // namespace
