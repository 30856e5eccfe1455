// What stands on a field: the first user found names why its delete is
// refused; a field nothing uses has none.

#include "catalogue/catusers.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

namespace {

class CatUsersTest : public DemoSessionTest {
protected:
    int fld(const char *table, const char *field)
    {
        const Variant id = Scalar("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
                                  "where O.OBJ_TABLE = :T and F.FLD_FIELD = :F",
                                  {table, field});
        EXPECT_FALSE(id.isEmptyOrNull()) << table << "." << field;
        return int(id.toInt());
    }
};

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
        EXPECT_EQ(FieldUseText(*db, fld(c.Table, c.Field)).toStdString(), c.Use.toStdString());
    }
}

TEST_F(CatUsersTest, ALayoutColumnAndAFieldNothingUses)
{
    // A new field of the clients, on no layout, card, filter or formula.
    const int id = db->GetGenId("FLD_ID");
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
    Exec({QStringLiteral("insert into TBLTREE (TBLTREE_ID, TBL_ID, FLD_ID, TBLTREE_LFT, TBLTREE_RGT) values "
                         "(gen_id(TBLTREE_ID, 1), %1, %2, 1000, 1001)")
              .arg(tbl.toInt())
              .arg(id)});
    EXPECT_EQ(FieldUseText(*db, id), QStringLiteral("Поле показано в таблице \"%1\".").arg(tblCapt));
}

}  // namespace
