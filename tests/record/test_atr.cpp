/*
 * Tests the record layer, in which a TAtr holds one record of a catalogue object and a TAtrItem
 * holds the value of each field. The tests cover how values are normalised to the field type, how
 * formulas recalculate, how Post saves a record, and which checks refuse a save: a missing value,
 * a value out of range, a second base currency, a change made since reading, and missing access
 * rights. Each test starts from the demo session with the catalogue loaded and runs as admin. The
 * helpers build formula trees and put them on catalogue fields in memory, and post runs Post
 * inside a transaction that it commits or rolls back.
 */
#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "record/atr.h"
#include "record/currrate.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <QDate>

#include <cmath>
#include <limits>

namespace {

Variant dec(const char *text)
{
    Decimal d;
    // The C locale fixes the dot as the decimal separator whatever the session locale is. A failed
    // parse fails the test, names the text, and still returns whatever d holds.
    EXPECT_TRUE(Decimal::tryParse(QString::fromLatin1(text), d, QLocale::c())) << text;
    return Variant(d);
}

// Fixture shared by every test below, except the last one, which runs on the bare session fixture.
class AtrTest : public DemoSessionTest {
protected:
    // The order of steps matters: the base session comes first, then the catalogue is loaded, then
    // the user is chosen, and only after that is cat taken from db->ObjList.
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        ActAs("admin");
        cat = db->ObjList;
    }
    // Looks an object up by its table name. Callers dereference the result at once, so a table
    // missing from the catalogue makes the test crash rather than fail.
    TObj *obj(const char *table) { return cat->GetObjByTable(table); }
    // A formula node helper over the loaded catalogue.
    static std::unique_ptr<TFormulaTree> fn(TFormulaFunc f, std::vector<std::unique_ptr<TFormulaTree>> args = {})
    {
        // Builds a function node and moves each argument into FormulaTreeList in the order given.
        // The caller's vector keeps only empty pointers afterwards.
        auto n = std::make_unique<TFormulaTree>();
        n->SetFunc(f);
        for (auto &a : args)
            n->FormulaTreeList.push_back(std::move(a));
        return n;
    }
    // Builds a leaf node that takes the current value of the given field of the record.
    static std::unique_ptr<TFormulaTree> fld(TFld *f)
    {
        auto n = std::make_unique<TFormulaTree>();
        n->SetFldValue(f);
        return n;
    }
    // Builds a leaf node that holds a constant value.
    static std::unique_ptr<TFormulaTree> num(const Variant &v)
    {
        auto n = std::make_unique<TFormulaTree>();
        n->SetValue(v);
        return n;
    }
    template <class... A> static std::vector<std::unique_ptr<TFormulaTree>> args(A &&...a)
    {
        // A fold expression pushes each argument in order, because a braced std::initializer_list
        // holds const elements and a move-only unique_ptr cannot be moved out of it.
        std::vector<std::unique_ptr<TFormulaTree>> v;
        (v.push_back(std::forward<A>(a)), ...);
        return v;
    }
    // Replaces a catalogue field's formula (in memory).
    static void setFormula(TFld *f, std::unique_ptr<TFormulaTree> root)
    {
        // The change is made on the shared catalogue field, so it holds for every TAtr built
        // afterwards in the same test. Passing nullptr removes the formula.
        f->Formula.FormulaTreeRoot = std::move(root);
        // The HasFormula flag follows the new root: it is true when a tree is set and false for
        // nullptr.
        f->SetHasFormula(bool(f->Formula.FormulaTreeRoot));
    }
    // The transaction is committed only if Post returns. Any exception rolls it back and is
    // rethrown unchanged, so the test's own catch sees the original error type and no transaction
    // stays open; several tests check the latter with InTransaction.
    void post(TAtr &a)
    {
        db->StartTransaction();
        try {
            a.Post();
            db->CommitTransaction();
        } catch (...) {
            db->RollbackTransaction();
            throw;
        }
    }
    TObjList *cat = nullptr;
};

// One normalisation case: a write of in to the field must give out, of the same type as out.
struct NormCase {
    const char *table, *field;
    Variant in;
    Variant out;  // unassigned: the write must fail
};

TEST_F(AtrTest, ValuesAreNormalisedToTheFieldType)
{
    // CURR_BASE is a flag: 1 and true give true, 0 and false give false, null stays null, and 2
    // and any text are refused. The price keeps two decimals. The double 1.005 lies slightly below
    // 1.005 in binary, so the expected 1.01 means rounding must not follow the binary value. Text
    // written with a comma is also parsed. DEALPROD_CNT keeps three decimals (1.0625 gives 1.063)
    // and CURRATE_VALUE keeps four (1.23456 gives 1.2346).
    const NormCase cases[] = {
        {"CURR", "CURR_BASE", Variant(1), Variant(true)},
        {"CURR", "CURR_BASE", Variant(true), Variant(true)},
        {"CURR", "CURR_BASE", Variant(0), Variant(false)},
        {"CURR", "CURR_BASE", Variant(false), Variant(false)},
        {"CURR", "CURR_BASE", Variant::null(), Variant::null()},
        {"CURR", "CURR_BASE", Variant(2), Variant()},
        {"CURR", "CURR_BASE", Variant("да"), Variant()},
        // Numbers are exact decimals, halves away from zero.
        {"DEALPROD", "DEALPROD_PRICE", Variant(0.125), dec("0.13")},
        {"DEALPROD", "DEALPROD_PRICE", Variant(-1.125), dec("-1.13")},
        {"DEALPROD", "DEALPROD_PRICE", Variant(1.005), dec("1.01")},
        {"DEALPROD", "DEALPROD_PRICE", Variant(-1.005), dec("-1.01")},
        {"DEALPROD", "DEALPROD_PRICE", dec("1.005"), dec("1.01")},
        {"DEALPROD", "DEALPROD_PRICE", Variant("0,125"), dec("0.13")},
        {"DEALPROD", "DEALPROD_PRICE", Variant(7), dec("7.00")},
        {"DEALPROD", "DEALPROD_PRICE", Variant(1e16), dec("10000000000000000")},
        {"DEALPROD", "DEALPROD_CNT", Variant(1.0625), dec("1.063")},
        {"CURRATE", "CURRATE_VALUE", Variant(1.23456), dec("1.2346")},
        {"CLIENT", "CLIENT_NAME", Variant("Ромашка"), Variant("Ромашка")},
    };
    for (const NormCase &k : cases) {
        SCOPED_TRACE(std::string(k.field) + " <- " + k.in.toString().toStdString());
        TAtrItem item;
        item.Fld = obj(k.table)->GetFldByField(k.field);
        // Sets a known earlier value, true, without counting it as a change. This lets a refused
        // write be seen to leave the value alone. The OnChange handler is installed only after
        // this call.
        item.InitValue(Variant(true), false);
        int notified = 0;
        item.OnChange = [&](TAtrItem *) { ++notified; };
        // Only CURR_BASE cases are marked to fail, which is why the expected message names the
        // caption of that flag field.
        if (k.out.isUnassigned()) {
            const QString msg = errorText([&] { item.SetValue(k.in); });
            EXPECT_TRUE(msg.startsWith("TAtrItem.SetValue: Недопустимое значение \"")) << msg.toStdString();
            EXPECT_TRUE(msg.endsWith("\" для логического поля \"Базовая\"."));
            EXPECT_EQ(item.Value(), Variant(true));  // the previous value stays
            EXPECT_EQ(notified, 0);
            EXPECT_FALSE(item.Modified);
        } else {
            item.SetValue(k.in);
            // The type is compared before the value, so a result of the wrong type fails the test
            // even if it would compare equal.
            EXPECT_EQ(item.Value().type(), k.out.type());
            EXPECT_EQ(item.Value(), k.out);
            // An accepted write notifies exactly once and marks the item both Modified and
            // ForInsert.
            EXPECT_EQ(notified, 1);
            EXPECT_TRUE(item.Modified);
            EXPECT_TRUE(item.ForInsert);
        }
    }
}

TEST_F(AtrTest, InitialValuesAndNotifications)
{
    TAtrItem item;
    item.Fld = obj("CLIENT")->GetFldByField("CLIENT_NAME");
    int changed = 0, shown = 0;
    item.OnChange = [&](TAtrItem *) { ++changed; };
    item.OnChangeForWinCtrlTree = [&](TAtrItem *) { ++shown; };
    // InitValue fires only the control-tree callback. It sets OldValue and leaves the item
    // unmodified with ChangeType None.
    item.InitValue("А", false);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(item.Modified);
    EXPECT_EQ(item.OldValue(), Variant("А"));
    EXPECT_EQ(item.ChangeType, TChangeType::None);
    // Typed into its own control: recalculation yes, echo no.
    item.ChangeType = TChangeType::WinCtrlTree;
    // While ChangeType is WinCtrlTree, OnChange runs so that dependants can recalculate, but the
    // control callback does not, because the control already shows the value. ChangeType is put
    // back to None right after, so that later writes notify the control again.
    item.SetValue("Б");
    item.ChangeType = TChangeType::None;
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(item.OldValue(), Variant("А"));
    // After a null is written, AsInteger throws "Variant is null", whereas AsString below returns
    // an empty string.
    EXPECT_EQ(errorText([&] {
                  item.SetValue(Variant::null());
                  item.AsInteger();
              }),
              "Variant is null");
    EXPECT_EQ(item.AsString(), "");
    // Virtual and aggregate fields are never written.
    TAtrItem agr;
    // DEALPROD_PAID is an aggregate field. Writing to it marks the item Modified, yet it is never
    // flagged for insert or update.
    agr.Fld = obj("DEALPROD")->GetFldByField("DEALPROD_PAID");
    agr.SetValue(5);
    EXPECT_TRUE(agr.Modified);
    EXPECT_FALSE(agr.ForInsert);
    EXPECT_FALSE(agr.ForUpdate());
}

TEST_F(AtrTest, NewDealProductTakesTheDealsValuesAtOnce)
{
    TObj *dp = obj("DEALPROD");
    // The child link from the deal to its product lines. Passing it with a deal id makes the new
    // line take its DEAL_ID from that deal.
    TObjLink *link = obj("DEAL")->ChildList.GetBySId("DealProd");
    const Variant dealId = Scalar("select min(DEAL_ID) from DEAL");
    const Variant curr = Scalar("select CURR_ID from DEAL where DEAL_ID = :ID", {dealId});
    const Variant date = Scalar("select DEAL_DATE from DEAL where DEAL_ID = :ID", {dealId});
    // The rate of the deal's currency on the deal's date, used to build the expected base-currency
    // sum.
    TCurrRateTable rates;
    const Variant rate = rates.GetRate(curr, date);

    TAtr a;
    a.SetObj(dp);
    // The record is new and unmodified, but DEAL_ID already carries the parent's id and is flagged
    // for insert.
    a.SetDefaultValues(link, dealId);
    EXPECT_TRUE(a.New);
    EXPECT_FALSE(a.Modified());
    EXPECT_EQ(a.GetByField("DEAL_ID")->Value(), dealId);
    EXPECT_TRUE(a.GetByField("DEAL_ID")->ForInsert);
    // A calculated field: its formula of empty inputs gives null.
    EXPECT_TRUE(a.GetByField("DEALPROD_PAY")->Value().isNull());

    // PAY stays null while one of its inputs is still null.
    a.GetByField("DEALPROD_CNT")->SetValue(2);
    EXPECT_TRUE(a.GetByField("DEALPROD_PAY")->Value().isNull());  // price still null
    a.GetByField("DEALPROD_PRICE")->SetValue(10.5);
    // 2 × 10.5 = 21. SHIP follows the count, giving 2, and SUMBASE is 21 times the rate, rounded
    // to two decimals.
    EXPECT_EQ(a.GetByField("DEALPROD_PAY")->Value(), Variant(21.0));
    EXPECT_EQ(a.GetByField("DEALPROD_SHIP")->Value(), Variant(2.0));
    EXPECT_EQ(a.GetByField("DEALPROD_SUMBASE")->Value(), Variant((Variant(21) * rate).toDecimal().rounded(2)));
    // Either input recalculates.
    a.GetByField("DEALPROD_CNT")->SetValue(3);
    // With a count of 3 and the price still 10.5, PAY is 31.5.
    EXPECT_EQ(a.GetByField("DEALPROD_PAY")->Value(), Variant(31.5));
    // Clearing the price clears PAY, and through it SUMBASE.
    a.GetByField("DEALPROD_PRICE")->SetValue(Variant::null());
    EXPECT_TRUE(a.GetByField("DEALPROD_PAY")->Value().isNull());
    EXPECT_TRUE(a.GetByField("DEALPROD_SUMBASE")->Value().isNull());

    // Saved in one transaction; the aggregate columns are left to the database.
    a.GetByField("PROD_ID")->SetValue(Scalar("select min(PROD_ID) from PROD"));
    // 3 × 4 = 12 is what the saved row must hold. PROD_ID is set just above because a saved line
    // needs a product.
    a.GetByField("DEALPROD_PRICE")->SetValue(4);
    post(a);
    EXPECT_EQ(Scalar("select DEALPROD_PAY from DEALPROD where DEALPROD_ID = :ID", {a.RecId()}), Variant(12.0));
    EXPECT_EQ(Scalar("select DEAL_ID from DEALPROD where DEALPROD_ID = :ID", {a.RecId()}), dealId);

    // Loaded again: the same values, nothing modified, and an update with
    // nothing changed runs no statement.
    TAtr b;
    // Every item is marked ForCard before SetRecId loads the stored record.
    b.SetObj(dp);
    for (int i = 0; i < b.Count(); ++i)
        b[i]->ForCard = true;
    b.SetRecId(a.RecId());
    EXPECT_EQ(b.GetByField("DEALPROD_CNT")->Value(), Variant(3.0));
    EXPECT_FALSE(b.Modified());
    // PostStatements counts the statements sent. Saving b with nothing changed leaves the count as
    // it was.
    const int before = b.PostStatements();
    post(b);
    EXPECT_EQ(b.PostStatements(), before);
    // One changed field costs exactly one statement, and PAY is saved as 5 × 4 = 20.
    b.GetByField("DEALPROD_CNT")->SetValue(5);
    post(b);
    EXPECT_EQ(b.PostStatements(), before + 1);
    EXPECT_EQ(Scalar("select DEALPROD_PAY from DEALPROD where DEALPROD_ID = :ID", {a.RecId()}), Variant(20.0));
}

TEST_F(AtrTest, FunctionsChainsAndTheirErrors)
{
    TObj *dp = obj("DEALPROD");
    TFld *cnt = dp->GetFldByField("DEALPROD_CNT");
    TFld *pay = dp->GetFldByField("DEALPROD_PAY");
    TFld *ship = dp->GetFldByField("DEALPROD_SHIP");
    TFld *base = dp->GetFldByField("DEALPROD_SUMBASE");
    // Builds a fresh record with default values and returns the calculated value of the field f.
    auto value = [&](TFld *f) {
        TAtr a;
        a.SetObj(dp);
        a.SetDefaultValues();
        return a.GetByFld(f)->Value();
    };
    // Ded subtracts every later argument from the first: 10 − 3 − 2 = 5. Div divides in turn: 12 /
    // 2 / 3 = 2. Add with a single argument returns that argument, 7.
    setFormula(pay, fn(ffDed, args(num(10), num(3), num(2))));
    EXPECT_EQ(value(pay), Variant(5.0));
    setFormula(pay, fn(ffDiv, args(num(12), num(2), num(3))));
    EXPECT_EQ(value(pay), Variant(2.0));
    setFormula(pay, fn(ffAdd, args(num(7))));
    EXPECT_EQ(value(pay), Variant(7.0));

    // A chain: PAY = CNT + 1, SUMBASE = PAY * 2.
    setFormula(pay, fn(ffAdd, args(fld(cnt), num(1))));
    // With CNT = 4, PAY = 4 + 1 = 5 and SUMBASE = 5 × 2 = 10. The change to CNT must therefore
    // reach SUMBASE through PAY.
    setFormula(base, fn(ffMul, args(fld(pay), num(2))));
    {
        TAtr a;
        a.SetObj(dp);
        a.SetDefaultValues();
        a.GetByFld(cnt)->SetValue(4);
        EXPECT_EQ(a.GetByFld(pay)->Value(), Variant(5.0));
        EXPECT_EQ(a.GetByFld(base)->Value(), Variant(10.0));
    }

    // A division by zero is reported with the field's caption on one line and the cause on the
    // next, joined by CRLF.
    setFormula(pay, fn(ffDiv, args(num(1), num(0))));
    EXPECT_EQ(errorText([&] { value(pay); }), "Ошибка вычисления формулы поля \"Сумма к оплате\".\r\nДеление на ноль.");
    // Product with no arguments is reported by CalcAtrItem, which names both the function and the
    // field.
    setFormula(pay, fn(ffMul));
    EXPECT_EQ(errorText([&] { value(pay); }),
              "TAtr.CalcAtrItem: У функции \"Произведение\" в формуле поля \"Сумма к оплате\" не хватает аргументов.");
    setFormula(pay, fn(ffParId));
    // Without a link the ParId formula is dropped: the value stays empty.
    EXPECT_EQ(value(pay), Variant(0.0));

    // A cycle stops with a message instead of running forever.
    setFormula(pay, fn(ffAdd, args(fld(ship), num(1))));
    // PAY = SHIP + 1 and SHIP = PAY + 1 depend on each other. SUMBASE's formula is removed so that
    // it stays out of the cycle.
    setFormula(ship, fn(ffAdd, args(fld(pay), num(1))));
    setFormula(base, nullptr);
    {
        TAtr a;
        a.SetObj(dp);
        // The error may come at any of the three steps, since defaults and each write can each
        // trigger recalculation. Only the message text is checked.
        const QString msg = errorText([&] {
            a.SetDefaultValues();
            a.GetByFld(cnt)->SetValue(1);
            a.GetByFld(pay)->SetValue(1);
        });
        EXPECT_TRUE(msg.contains("зависит сама от себя")) << msg.toStdString();
    }
}

TEST_F(AtrTest, ParIdTakesTheParentsValueThroughTheMainLink)
{
    // A virtual reference on product payments to the deal, calculated as
    // the payment's own deal.
    TObj *pp = obj("PRODPAYM");
    TObj *deal = obj("DEAL");
    // A virtual reference field to DEAL is built in memory on PRODPAYM, with a negative id and a
    // ParId formula. It is added to the field list here and removed at the end of the test.
    auto *f = new TFld;
    f->SetId(-77);
    f->SetField("DEAL_ID_V");
    f->SetCapt("Сделка платежа");
    f->SetFldType(ftFK);
    f->SetVirt(true);
    f->SetObj(pp);
    f->SetFKObj(deal);
    setFormula(f, fn(ffParId));
    pp->FldList.Add(f);

    // ASSERT stops the test here if the link is missing, since every later step depends on it.
    TObjLink *link = obj("DEALPAYM")->ChildList.GetBySId("Paym-ProdPaym");
    ASSERT_NE(link, nullptr);
    const Variant paym = Scalar("select min(DEALPAYM_ID) from DEALPAYM");
    const Variant dealOfPaym = Scalar("select DEAL_ID from DEALPAYM where DEALPAYM_ID = :ID", {paym});
    {
        TAtr a;
        a.SetObj(pp);
        // With the link and a payment id, ParId takes the parent through the link and yields the
        // payment's deal.
        a.SetDefaultValues(link, paym);
        EXPECT_EQ(a.GetByFld(f)->Value(), dealOfPaym);
        // The check allows the item to be ForInsert only because the field is virtual.
        EXPECT_FALSE(a.GetByFld(f)->ForInsert && !a.GetByFld(f)->Fld->Virt());
    }
    {
        TAtr a;
        a.SetObj(pp);
        // Without a link, the value stays null and the item keeps no formula tree.
        a.SetDefaultValues();
        EXPECT_TRUE(a.GetByFld(f)->Value().isNull());
        EXPECT_FALSE(a.GetByFld(f)->Formula.FormulaTreeRoot);
    }
    pp->FldList.Remove(f);
}

TEST_F(AtrTest, ChecksSizeCutAndEmptyText)
{
    TObj *client = obj("CLIENT");
    TAtr a;
    a.SetObj(client);
    // Defaults only: CLIENT_NAME is left empty, which Post must refuse before anything is saved.
    a.SetDefaultValues();
    db->StartTransaction();
    try {
        a.Post();
        db->CommitTransaction();
        FAIL() << "a client without a name was saved";
    } catch (const ECheckFldException &e) {
        // Post threw inside the transaction, so the test rolls back itself. The exception names
        // the object and field captions and points at the item that failed.
        db->RollbackTransaction();
        EXPECT_EQ(
            e.Message(),
            "Невозможно добавить запись для объекта \"Клиент\", т.к. для поля \"Наименование\" не указано значение.");
        EXPECT_EQ(e.AtrItem, a.GetByField("CLIENT_NAME"));
    }
    a.GetByField("CLIENT_NAME")->SetValue("ООО «Тест»");
    // A 20-character INN goes into a column of 12, and the text is cut to its first 12 characters
    // on save.
    a.GetByField("CLIENT_INN")->SetValue("12345678901234567890");
    // An empty text is saved as NULL, not as an empty string.
    a.GetByField("CLIENT_PHONE")->SetValue("");
    post(a);
    EXPECT_EQ(Scalar("select CLIENT_INN from CLIENT where CLIENT_ID = :ID", {a.RecId()}), Variant("123456789012"));
    EXPECT_TRUE(Scalar("select CLIENT_PHONE from CLIENT where CLIENT_ID = :ID", {a.RecId()}).isNull());

    // A Def0 field left alone is not written: the column default gives 0.
    TAtr c;
    // CURR_BASE defaults to false but is not flagged for insert, so the insert leaves it out and
    // the column's own default fills the row.
    c.SetObj(obj("CURR"));
    c.SetDefaultValues();
    EXPECT_EQ(c.GetByField("CURR_BASE")->Value(), Variant(false));
    EXPECT_FALSE(c.GetByField("CURR_BASE")->ForInsert);
    c.GetByField("CURR_CODE")->SetValue("XTS");
    c.GetByField("CURR_NAME")->SetValue("Испытательная");
    post(c);
    EXPECT_EQ(Scalar("select CURR_BASE from CURR where CURR_ID = :ID", {c.RecId()}), Variant(0));

    // Clearing a mandatory field of a stored record.
    TAtr b;
    // Only CLIENT_NAME is marked ForCard before the stored client is loaded.
    b.SetObj(client);
    b.GetByField("CLIENT_NAME")->ForCard = true;
    b.SetRecId(a.RecId());
    // Clearing the mandatory name of a stored record is refused with the "change" form of the
    // message rather than the "add" form.
    b.GetByField("CLIENT_NAME")->SetValue(Variant::null());
    try {
        post(b);
        FAIL();
    } catch (const ECheckFldException &e) {
        EXPECT_EQ(
            e.Message(),
            "Невозможно изменить запись для объекта \"Клиент\", т.к. для поля \"Наименование\" не указано значение.");
    }
}

// Text is cut to the column's length in characters: a character outside the
// basic plane is one character and is never split.
TEST_F(AtrTest, TextIsCutByCharacters)
{
    // One character made of two UTF-16 units. A cut that counted units would split it.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    auto times = [](const QString &s, int n) { return s.repeated(n); };
    struct TCutCase {
        QString In;
        int Chars;
        QString Out;
    };
    const std::vector<TCutCase> cases = {
        {times(smile, 13), 12, times(smile, 12)},
        {"a" + times(smile, 12), 12, "a" + times(smile, 11)},
        {times(smile, 3), 3, times(smile, 3)},
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {smile + "xyz", 1, smile},
        {"", 4, ""},
    };
    for (const TCutCase &c : cases) {
        SCOPED_TRACE(c.In.toStdString());
        EXPECT_EQ(CutToChars(c.In, c.Chars), c.Out);
    }
    // Through a save into a column of 12 characters.
    TObj *client = obj("CLIENT");
    // The column's size is asserted first, because the expected cut results assume 12.
    ASSERT_EQ(client->GetFldByField("CLIENT_INN")->Size(), 12);
    // Only the first two cases are saved, since both of them go into the 12-character INN column.
    for (const TCutCase &c : {cases[0], cases[1]}) {
        TAtr a;
        a.SetObj(client);
        a.SetDefaultValues();
        a.GetByField("CLIENT_NAME")->SetValue("Смайлики");
        a.GetByField("CLIENT_INN")->SetValue(c.In);
        post(a);
        EXPECT_EQ(Scalar("select CLIENT_INN from CLIENT where CLIENT_ID = :ID", {a.RecId()}), Variant(c.Out));
    }
}

// Only one currency is the base one: marking a second one is refused at the
// flag, before anything is written; the flag can move in two saves.
TEST_F(AtrTest, OnlyOneBaseCurrency)
{
    TObj *curr = obj("CURR");
    // rub is the currency marked as base at the start, and usd is a currency that is not base.
    const Variant rub = Scalar("select CURR_ID from CURR where CURR_BASE = 1");
    const Variant usd = Scalar("select CURR_ID from CURR where CURR_CODE = 'USD'");
    const QString want = "Базовой может быть только одна валюта, а базовая уже \"RUB\". Сначала снимите отметку "
                         "\"Базовая\" у неё.";
    // Loads a stored currency with every item marked ForCard.
    auto edit = [&](TAtr &a, const Variant &id) {
        a.SetObj(curr);
        for (int i = 0; i < a.Count(); ++i)
            a[i]->ForCard = true;
        a.SetRecId(int(id.toInt()));
    };
    // Expects the base-flag check to refuse the save, naming the CURR_BASE item. It also expects
    // no transaction to be left open afterwards.
    auto refused = [&](TAtr &a) {
        try {
            post(a);
            ADD_FAILURE() << "a second base currency was saved";
        } catch (const ECheckFldException &e) {
            EXPECT_EQ(e.Message(), want);
            EXPECT_EQ(e.AtrItem, a.GetByField("CURR_BASE"));
        }
        EXPECT_FALSE(db->ibtrc->InTransaction());
    };
    const Variant before = Scalar("select count(*) from CURR");

    TAtr gbp;  // a new currency marked base
    // A new currency with the flag set is refused, and no row is added.
    gbp.SetObj(curr);
    gbp.SetDefaultValues();
    gbp.GetByField("CURR_CODE")->SetValue("GBP");
    gbp.GetByField("CURR_NAME")->SetValue("Фунт стерлингов");
    gbp.GetByField("CURR_BASE")->SetValue(true);
    refused(gbp);
    EXPECT_EQ(Scalar("select count(*) from CURR"), before);

    TAtr u;  // an existing currency marked base
    // An existing currency that gets the flag is refused too, and its stored flag stays 0.
    edit(u, usd);
    u.GetByField("CURR_BASE")->SetValue(true);
    refused(u);
    EXPECT_EQ(Scalar("select CURR_BASE from CURR where CURR_ID = :ID", {usd}), Variant(0));

    // Saving the base currency itself, or another one without the flag, is fine.
    TAtr r;
    // Saving the base currency itself, or another currency that leaves the flag alone, passes the
    // check.
    edit(r, rub);
    r.GetByField("CURR_NAME")->SetValue("Рубль");
    post(r);
    TAtr u2;
    edit(u2, usd);
    u2.GetByField("CURR_NAME")->SetValue("Доллар");
    post(u2);

    // Moving the flag: unmark the old base, then the retry of the new one passes.
    TAtr r2;
    // The flag is first cleared on the old base currency. Then the same gbp record, refused
    // earlier, is posted again and goes through, which shows that a refused save leaves the record
    // fit for a retry.
    edit(r2, rub);
    r2.GetByField("CURR_BASE")->SetValue(false);
    post(r2);
    post(gbp);
    EXPECT_EQ(Scalar("select CURR_CODE from CURR where CURR_BASE = 1"), Variant("GBP"));
    EXPECT_EQ(Scalar("select count(*) from CURR where CURR_BASE = 1"), Variant(1));

    // Behind the check, the database itself refuses a second base currency
    // (two users saving at once would both pass the check).
    const QString text = errorText([&] { Exec({"update CURR set CURR_BASE = 1 where CURR_CODE = 'USD'"}); });
    // A direct update that bypasses TAtr is refused by the database's uniqueness rule, and the
    // count of base currencies stays 1.
    EXPECT_TRUE(text.startsWith("Запись с таким значением уже существует.")) << text.toStdString();
    EXPECT_EQ(Scalar("select count(*) from CURR where CURR_BASE = 1"), Variant(1));
}

TEST_F(AtrTest, FailedSaveLeavesTheDatabaseUnchanged)
{
    TObj *curr = obj("CURR");
    // A currency that is not the base one, so that the base-flag check plays no part. otherCode is
    // a code that already belongs to another row.
    const Variant id = Scalar("select min(CURR_ID) from CURR where CURR_BASE = 0");
    const Variant otherCode = Scalar("select max(CURR_CODE) from CURR where CURR_ID <> :ID", {id});
    const Variant oldName = Scalar("select CURR_NAME from CURR where CURR_ID = :ID", {id});
    TAtr a;
    a.SetObj(curr);
    for (int i = 0; i < a.Count(); ++i)
        a[i]->ForCard = true;
    a.SetRecId(int(id.toInt()));
    a.GetByField("CURR_NAME")->SetValue("Переименованная");
    // Both fields are changed, so the failed save must undo the new name as well as the code.
    a.GetByField("CURR_CODE")->SetValue(otherCode);  // the code is unique
    try {
        post(a);
        FAIL() << "a duplicate code was saved";
    } catch (const EIBError &e) {
        // The unique-code violation comes from the database as an EIBError of kind
        // UniqueViolation, not as a field check.
        EXPECT_EQ(e.kind(), EIBError::Kind::UniqueViolation);
    }
    EXPECT_FALSE(db->ibtrc->InTransaction());
    // The stored name is unchanged, because the rollback in post undid the whole save.
    EXPECT_EQ(Scalar("select CURR_NAME from CURR where CURR_ID = :ID", {id}), oldName);
    // The record in memory keeps what the user typed, for another try.
    EXPECT_EQ(a.GetByField("CURR_NAME")->Value(), Variant("Переименованная"));
}

// A save that checks first: fields another user changed and saved since the
// record was read stop it, named with their value now and the one typed
// here; nothing is written and memory stays as typed. Then the user keeps
// his values (written over theirs) or takes theirs (not written, shown).
// Fields changed only by the other user never stop the save and are never
// written over; a second save of this user's own values raises nothing; a
// record the other user deleted, or holds locked, is refused plainly.
TEST_F(AtrTest, ChangesSinceReadingStopTheSave)
{
    TObj *client = obj("CLIENT");
    const Variant id = Scalar("select min(CLIENT_ID) from CLIENT");
    // Loads the chosen client with every item read, then turns on the check for changes made since
    // reading.
    auto load = [&](TAtr &a) {
        a.SetObj(client);
        for (int i = 0; i < a.Count(); ++i)
            a[i]->ForCard = true;
        a.SetRecId(int(id.toInt()));
        a.CheckChangedSinceRead = true;
    };
    // Reads the current stored value of one column of the chosen client.
    auto stored = [&](const char *field) {
        return Scalar(QString("select %1 from CLIENT where CLIENT_ID = :ID").arg(field), {id});
    };
    // A second connection to the same database, acting as the other user.
    OtherDesk other(dbPath);

    // Theirs and mine on the same field, and one field each.
    TAtr a;
    // Mine changes NAME and CITY, and theirs changes NAME and PHONE. Only NAME is changed on both
    // sides, so it is the only conflict.
    load(a);
    a.GetByField("CLIENT_NAME")->SetValue("Моё имя");
    a.GetByField("CLIENT_CITY")->SetValue("Тула");
    other.Run(QString("update CLIENT set CLIENT_NAME = 'Их имя', CLIENT_PHONE = '+7 000' where CLIENT_ID = %1")
                  .arg(id.toInt()));
    // The conflicted save costs one statement, the check, and writes nothing.
    const int before = a.PostStatements();
    std::vector<TChangedField> changed;
    try {
        post(a);
        FAIL() << "the save went over the other user's change";
    } catch (const EChangedSinceRead &e) {
        changed = e.Fields;
        EXPECT_EQ(e.Message(), "Пока запись была открыта у вас, другой пользователь изменил и сохранил поля:\n"
                               "\"" + client->GetFldByField("CLIENT_NAME")->Capt()
                                   + "\": сейчас «Их имя», у вас «Моё имя»");
    }
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].Item, a.GetByField("CLIENT_NAME"));
    EXPECT_EQ(changed[0].Now, Variant("Их имя"));
    EXPECT_EQ(a.PostStatements(), before + 1);  // the check only, no update
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(stored("CLIENT_NAME"), Variant("Их имя"));
    // CITY is untouched in the database; it still equals the value read into the card.
    EXPECT_EQ(stored("CLIENT_CITY"), a.GetByField("CLIENT_CITY")->OldValue());
    EXPECT_EQ(a.GetByField("CLIENT_NAME")->Value(), Variant("Моё имя"));
    EXPECT_TRUE(a.GetByField("CLIENT_NAME")->Modified);

    // Keeping mine: written over theirs; their phone stays.
    a.AcceptChanges(changed, true);
    // Keeping mine writes NAME over theirs and CITY, while PHONE, changed only by them, is left
    // alone. The test clears the modified marks itself after each successful save.
    post(a);
    a.SetModifiedFalse();
    EXPECT_EQ(stored("CLIENT_NAME"), Variant("Моё имя"));
    EXPECT_EQ(stored("CLIENT_CITY"), Variant("Тула"));
    EXPECT_EQ(stored("CLIENT_PHONE"), Variant("+7 000"));
    // A second save of this card: its own earlier save is no conflict.
    a.GetByField("CLIENT_CITY")->SetValue("Орёл");
    // A second save from the same card is no conflict, since the stored values now match what it
    // last saved.
    post(a);
    a.SetModifiedFalse();
    EXPECT_EQ(stored("CLIENT_CITY"), Variant("Орёл"));

    // Taking theirs: the value shown is theirs, nothing of it written.
    other.Run(QString("update CLIENT set CLIENT_CITY = 'Псков' where CLIENT_ID = %1").arg(id.toInt()));
    // CITY is now changed on both sides, while NAME is changed only here.
    a.GetByField("CLIENT_CITY")->SetValue("Калуга");
    a.GetByField("CLIENT_NAME")->SetValue("Ещё имя");
    try {
        post(a);
        FAIL() << "the save went over the other user's change";
    } catch (const EChangedSinceRead &e) {
        changed = e.Fields;
    }
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].Item, a.GetByField("CLIENT_CITY"));
    // Taking theirs sets CITY to the stored value and clears its Modified mark, so the next save
    // writes NAME alone.
    a.AcceptChanges(changed, false);
    EXPECT_EQ(a.GetByField("CLIENT_CITY")->Value(), Variant("Псков"));
    EXPECT_FALSE(a.GetByField("CLIENT_CITY")->Modified);
    post(a);
    a.SetModifiedFalse();
    EXPECT_EQ(stored("CLIENT_CITY"), Variant("Псков"));
    EXPECT_EQ(stored("CLIENT_NAME"), Variant("Ещё имя"));

    // Another user's uncommitted change holds the row: refused at once,
    // nothing written; once it is gone, the save goes through.
    other.Run(QString("update CLIENT set CLIENT_PHONE = '+7 111' where CLIENT_ID = %1").arg(id.toInt()), false);
    // The other connection's update was run without ending its transaction, so the row is held by
    // that open change.
    a.GetByField("CLIENT_NAME")->SetValue("Под замком");
    // The locked row is refused at once, and the name stays as stored before.
    const QString locked = errorText([&] { post(a); });
    EXPECT_TRUE(locked.startsWith("Запись изменена или заблокирована другим пользователем.")) << locked.toStdString();
    EXPECT_EQ(stored("CLIENT_NAME"), Variant("Ещё имя"));
    // Per the inline note, this ends the other transaction, and after it the same save goes
    // through.
    other.Run("select 1 from RDB$DATABASE", true);  // their transaction ends
    post(a);
    a.SetModifiedFalse();
    EXPECT_EQ(stored("CLIENT_NAME"), Variant("Под замком"));

    // Deleted by the other user: said so, nothing written.
    const Variant gone = Scalar("select max(CLIENT_ID) from CLIENT where not exists (select 1 from DEAL D where "
                                "D.CLIENT_ID = CLIENT.CLIENT_ID)");
    // The client is chosen among those with no deals, so no deal row points at it when the other
    // desk deletes it.
    ASSERT_FALSE(gone.isEmptyOrNull());
    TAtr b;
    b.SetObj(client);
    for (int i = 0; i < b.Count(); ++i)
        b[i]->ForCard = true;
    b.SetRecId(int(gone.toInt()));
    b.CheckChangedSinceRead = true;
    other.Run(QString("delete from CLIENT where CLIENT_ID = %1").arg(gone.toInt()));
    b.GetByField("CLIENT_NAME")->SetValue("Никого");
    try {
        post(b);
        FAIL() << "a deleted record was saved";
    } catch (const EChangedSinceRead &e) {
        EXPECT_TRUE(e.Fields.empty());
        EXPECT_EQ(e.Message(),
                  "Запись объекта \"" + client->Capt() + "\" удалена другим пользователем, пока была открыта у вас.");
    }
    EXPECT_EQ(Scalar("select count(*) from CLIENT where CLIENT_ID = :ID", {gone}).toInt(), 0);

    // Without the check (the configurator's records), the last save wins as before.
    TAtr c;
    // The record is loaded with the check on, which is then turned off. The later save simply
    // overwrites the other user's name.
    load(c);
    c.CheckChangedSinceRead = false;
    other.Run(QString("update CLIENT set CLIENT_NAME = 'Снова их' where CLIENT_ID = %1").arg(id.toInt()));
    c.GetByField("CLIENT_NAME")->SetValue("Без проверки");
    post(c);
    EXPECT_EQ(stored("CLIENT_NAME"), Variant("Без проверки"));
}

// The comparison takes values as the record keeps them: an amount read as
// 10.5 is the 10.50 stored; a flag 1 is "yes"; nulls and empty values.
TEST_F(AtrTest, ReadValuesCompareAsStored)
{
    TObj *curr = obj("CURR");
    TAtr a;
    a.SetObj(curr);
    for (int i = 0; i < a.Count(); ++i)
        a[i]->ForCard = true;
    // The base currency is loaded, so its flag was read as set.
    a.SetRecId(int(Scalar("select min(CURR_ID) from CURR where CURR_BASE = 1").toInt()));
    TAtrItem *base = a.GetByField("CURR_BASE");
    // A flag read as set counts as the same as 1 and differs from 0 and from null.
    EXPECT_TRUE(base->SameAsRead(Variant(1)));
    EXPECT_FALSE(base->SameAsRead(Variant(0)));
    EXPECT_FALSE(base->SameAsRead(Variant::null()));
    TAtrItem *name = a.GetByField("CURR_NAME");
    // A name is the same as its own read value and differs from other text and from null.
    EXPECT_TRUE(name->SameAsRead(name->Value()));
    EXPECT_FALSE(name->SameAsRead(Variant("другое")));
    EXPECT_FALSE(name->SameAsRead(Variant::null()));
    TObj *prod = obj("PROD");
    TAtr p;
    p.SetObj(prod);
    for (int i = 0; i < p.Count(); ++i)
        p[i]->ForCard = true;
    p.SetRecId(int(Scalar("select min(PROD_ID) from PROD where PROD_PRICE is not null").toInt()));
    TAtrItem *price = p.GetByField("PROD_PRICE");
    const Decimal d = price->Value().toDecimal();
    // The same amount with fewer decimals counts as the same. Any other amount does not.
    EXPECT_TRUE(price->SameAsRead(Variant(d.normalized())));  // fewer decimals, same amount
    EXPECT_FALSE(price->SameAsRead(Variant(d + Decimal(1, 2))));
}

// One range case: whether in fits the column of the field.
struct RangeCase {
    const char *table, *field;
    Variant in;
    bool fits;
};

TEST_F(AtrTest, NumbersBeyondTheColumnAreRefusedBeforeWriting)
{
    // numeric(18,2) holds 64-bit hundredths, so its top value 92233720368547758.07 is
    // 9223372036854775807 hundredths. .074 rounds down to .07 and fits, while .075 rounds up to
    // .08 and does not. For numeric(18,3), −9223372036854775.808 is refused although the 64-bit
    // minimum would hold it, since the allowed range is symmetric, as the message below shows.
    // INTEG takes the full 32-bit range, its minimum included.
    const RangeCase cases[] = {
        // numeric(18,2): a 64-bit count of hundredths
        {"DEALPROD", "DEALPROD_PRICE", Variant("92233720368547758.07"), true},
        {"DEALPROD", "DEALPROD_PRICE", Variant("-92233720368547758.07"), true},
        {"DEALPROD", "DEALPROD_PRICE", Variant("92233720368547758.08"), false},
        {"DEALPROD", "DEALPROD_PRICE", Variant("-92233720368547758.08"), false},
        {"DEALPROD", "DEALPROD_PRICE", Variant("92233720368547758.074"), true},
        {"DEALPROD", "DEALPROD_PRICE", Variant("92233720368547758.075"), false},
        {"DEALPROD", "DEALPROD_PRICE", Variant(qint64(92233720368547758)), true},
        {"DEALPROD", "DEALPROD_PRICE", Variant(qint64(92233720368547759)), false},
        {"DEALPROD", "DEALPROD_PRICE", Variant(1e17), false},
        {"DEALPROD", "DEALPROD_PRICE", Variant(1e30), false},
        {"DEALPROD", "DEALPROD_PRICE", Variant("99999999999999999999999"), false},
        // numeric(18,3)
        {"DEALPROD", "DEALPROD_CNT", Variant("9223372036854775.807"), true},
        {"DEALPROD", "DEALPROD_CNT", Variant("9223372036854775.808"), false},
        {"DEALPROD", "DEALPROD_CNT", Variant("-9223372036854775.808"), false},
        // numeric(18,4)
        {"CURRATE", "CURRATE_VALUE", Variant("922337203685477.5807"), true},
        {"CURRATE", "CURRATE_VALUE", Variant("-922337203685477.5807"), true},
        {"CURRATE", "CURRATE_VALUE", Variant("922337203685477.5808"), false},
        {"CURRATE", "CURRATE_VALUE", Variant(1e15), false},
        // INTEG: a 32-bit integer
        {"CARD", "CARD_WIDTH", Variant(2147483647), true},
        {"CARD", "CARD_WIDTH", Variant(-2147483647 - 1), true},
        {"CARD", "CARD_WIDTH", Variant(qint64(2147483648LL)), false},
        {"CARD", "CARD_WIDTH", Variant(qint64(-2147483649LL)), false},
        {"CARD", "CARD_WIDTH", Variant(3e9), false},
    };
    for (const RangeCase &k : cases) {
        SCOPED_TRACE(std::string(k.field) + " <- " + k.in.toString(QLocale::c()).toStdString());
        TAtr a;
        a.SetObj(obj(k.table));
        a.SetDefaultValues();
        TAtrItem *item = a.GetByField(k.field);
        // SetValue accepts a value out of range. The item is Modified and the problem is reported
        // through RangeError, not thrown.
        item->SetValue(k.in);
        EXPECT_TRUE(item->Modified);
        EXPECT_EQ(item->RangeError().isEmpty(), k.fits) << item->RangeError().toStdString();
        if (k.fits)
            continue;
        EXPECT_TRUE(item->RangeError().startsWith(QStringLiteral("Значение поля \"%1\" (").arg(item->Fld->Capt())))
            << item->RangeError().toStdString();
        // Refused by the save before any statement, naming the field.
        const int before = a.PostStatements();
        try {
            post(a);
            ADD_FAILURE() << "saved";
        } catch (const ECheckFldException &e) {
            EXPECT_EQ(e.AtrItem, item);
            EXPECT_EQ(e.Message(), item->RangeError());
        }
        EXPECT_EQ(a.PostStatements(), before);
        EXPECT_FALSE(db->ibtrc->InTransaction());
    }
    // The message shows the bounds with a comma as the decimal separator.
    TAtrItem price;
    price.Fld = obj("DEALPROD")->GetFldByField("DEALPROD_PRICE");
    price.SetValue(qint64(92233720368547759));
    EXPECT_EQ(price.RangeError(), "Значение поля \"Цена\" (92233720368547759) вне допустимого диапазона: от "
                                  "-92233720368547758,07 до 92233720368547758,07.");
    // A value that fits clears the earlier range error.
    price.SetValue(5);
    EXPECT_TRUE(price.RangeError().isEmpty());
}

TEST_F(AtrTest, NaNAndInfinityNeverEnterANumberField)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *table, *field;
        double in;
    } cases[] = {
        {"DEALPROD", "DEALPROD_PRICE", std::nan("")}, {"DEALPROD", "DEALPROD_PRICE", inf},
        {"DEALPROD", "DEALPROD_CNT", -inf},           {"CURRATE", "CURRATE_VALUE", std::nan("")},
        {"CARD", "CARD_WIDTH", std::nan("")},         {"CARD", "CARD_WIDTH", inf},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.field) + " <- " + std::to_string(k.in));
        TAtrItem item;
        item.Fld = obj(k.table)->GetFldByField(k.field);
        // An earlier value of 5, so a refused write can be seen to keep it.
        item.InitValue(5, false);
        const Variant before = item.Value();
        int notified = 0;
        item.OnChange = [&](TAtrItem *) { ++notified; };
        try {
            // Unlike a value out of range, NaN and infinities are refused at SetValue itself: the
            // value is kept, nothing is notified, and the item stays unmodified.
            item.SetValue(k.in);
            ADD_FAILURE() << "accepted";
        } catch (const ECheckFldException &e) {
            EXPECT_EQ(e.AtrItem, &item);
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Недопустимое значение \"%1\" для поля \"%2\": ожидается конечное число.")
                          .arg(Variant(k.in).toString(), item.Fld->Capt()));
        }
        EXPECT_EQ(item.Value(), before);
        EXPECT_EQ(notified, 0);
        EXPECT_FALSE(item.Modified);
    }
    // Nor through a formula.
    TObj *dp = obj("DEALPROD");
    TFld *pay = dp->GetFldByField("DEALPROD_PAY");
    // PAY = CNT × infinity, so writing a count of 2 must be refused while the formula is
    // calculated.
    setFormula(pay, fn(ffMul, args(fld(dp->GetFldByField("DEALPROD_CNT")), num(Variant(inf)))));
    TAtr a;
    a.SetObj(dp);
    a.SetDefaultValues();
    EXPECT_TRUE(errorText([&] { a.GetByField("DEALPROD_CNT")->SetValue(2); }).contains("ожидается конечное число"));
}

// One case of a product line saved into a deal.
struct DealProdCase {
    const char *name;
    const char *dealCurr;  // CURR_CODE of the deal; nullptr: the base currency
    const char *cnt, *price;
    const char *refused;  // caption of the refused field; nullptr: saved
    const char *pay;      // DEALPROD_PAY saved
};

TEST_F(AtrTest, DealProductSumsAreExactOrRefused)
{
    // 10^6 × 10^9 = 10^15 fits numeric(18,2). 3 × 0.10 is exactly 0.3, not the 0.30000000000000004
    // given by doubles. In the EUR deal the sum fits, but its base-currency value does not. 10^6 ×
    // 10^11 = 10^17 exceeds the column, and 10^9 × 10^12 = 10^21 exceeds 64 bits even as a
    // product.
    const DealProdCase cases[] = {
        {"a sum of 10^15 fits numeric(18,2)", nullptr, "1000000", "1000000000", nullptr, "1000000000000000"},
        {"10^16", nullptr, "1", "10000000000000000", nullptr, "10000000000000000"},
        {"cents stay exact", nullptr, "3", "0.10", nullptr, "0.3"},
        {"its value in roubles does not fit", "EUR", "1000000", "1000000000", "Сумма в базовой валюте", nullptr},
        {"the sum does not fit", nullptr, "1000000", "100000000000", "Сумма к оплате", nullptr},
        {"the product overflows", nullptr, "1000000000", "1000000000000", "Сумма к оплате", nullptr},
    };
    TObj *dp = obj("DEALPROD");
    TObjLink *link = obj("DEAL")->ChildList.GetBySId("DealProd");
    for (const DealProdCase &k : cases) {
        SCOPED_TRACE(k.name);
        // The deal is chosen by the code of its currency, or else by being in the base currency.
        const Variant deal = k.dealCurr ? Scalar("select min(DEAL_ID) from DEAL D join CURR C on C.CURR_ID = D.CURR_ID "
                                                 "where C.CURR_CODE = :C",
                                                 {QString::fromLatin1(k.dealCurr)})
                                        : Scalar("select min(DEAL_ID) from DEAL D join CURR C on C.CURR_ID = D.CURR_ID "
                                                 "where C.CURR_BASE = 1");
        ASSERT_FALSE(deal.isNull());
        const Variant sumBefore = Scalar("select DEAL_SUM from DEAL where DEAL_ID = :D", {deal});
        const Variant rowsBefore = Scalar("select count(*) from DEALPROD");
        TAtr a;
        a.SetObj(dp);
        a.SetDefaultValues(link, deal);
        a.GetByField("PROD_ID")->SetValue(Scalar("select min(PROD_ID) from PROD"));
        a.GetByField("DEALPROD_CNT")->SetValue(QString::fromLatin1(k.cnt));
        a.GetByField("DEALPROD_PRICE")->SetValue(QString::fromLatin1(k.price));
        if (k.refused) {
            try {
                post(a);
                ADD_FAILURE() << "saved";
            } catch (const ECheckFldException &e) {
                // The refusal names the field whose value does not fit, both in the item and in
                // the message.
                EXPECT_EQ(e.AtrItem->Fld->Capt(), QString::fromUtf8(k.refused));
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(k.refused))) << e.Message().toStdString();
            }
            // Nothing is saved, and the deal's sum keeps its earlier value.
            EXPECT_EQ(Scalar("select count(*) from DEALPROD"), rowsBefore);
            EXPECT_EQ(Scalar("select DEAL_SUM from DEAL where DEAL_ID = :D", {deal}), sumBefore);
        } else {
            post(a);
            EXPECT_EQ(Scalar("select DEALPROD_PAY from DEALPROD where DEALPROD_ID = :I", {a.RecId()}), dec(k.pay));
            // On success the deal's sum rises by exactly the line's sum. The test then deletes the
            // line again.
            EXPECT_EQ(Scalar("select DEAL_SUM from DEAL where DEAL_ID = :D", {deal}),
                      Variant(sumBefore.toDecimal() + dec(k.pay).toDecimal()));
            Exec({QStringLiteral("delete from DEALPROD where DEALPROD_ID = %1").arg(a.RecId())});
        }
    }
}

TEST_F(AtrTest, AccessRefusals)
{
    ActAs("sidorov");
    TObj *client = obj("CLIENT");
    const int usr = db->CurrentUserId;
    const Variant readTable = db->AccToCode(aReadTable);
    // Gives sidorov only the read-table right on clients, with no own-record right and no adding.
    // ReadAcc reloads the rights.
    Exec({QStringLiteral("delete from UOA where USR_ID = %1 and OBJ_ID = %2").arg(usr).arg(client->Id()),
          QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE) values "
                         "(gen_id(UOA_ID, 1), %1, %2, %3, null, 0, 0)")
              .arg(usr)
              .arg(client->Id())
              .arg(readTable.toString())});
    client->ReadAcc();
    const int id = int(Scalar("select min(CLIENT_ID) from CLIENT").toInt());
    {
        TAtr a;
        a.SetObj(client);
        a.GetByField("CLIENT_NAME")->ForCard = true;
        // The read-table right does not let the card of a record be opened.
        EXPECT_EQ(errorText([&] { a.SetRecId(id); }), "У вас нет доступа видеть эту карточку.");
    }
    {
        TAtr a;
        a.SetObj(client);
        a.SetDefaultValues();
        a.GetByField("CLIENT_NAME")->SetValue("Новый");
        db->StartTransaction();
        // Post is called directly inside a manual transaction, so the refusal can be read as text
        // before the rollback.
        EXPECT_EQ(errorText([&] { a.Post(); }), "У вас нет доступа добавлять здесь записи.");
        db->RollbackTransaction();
    }
    // Without any right the row is not even found.
    Exec({QStringLiteral("update UOA set NOOWNACC_ID = null where USR_ID = %1 and OBJ_ID = %2")
              .arg(usr)
              .arg(client->Id())});
    // With no right at all, loading the record reports that the record was not found.
    client->ReadAcc();
    TAtr a;
    a.SetObj(client);
    a.GetByField("CLIENT_NAME")->ForCard = true;
    EXPECT_EQ(errorText([&] { a.SetRecId(id); }),
              QStringLiteral("TAtr.SetRecId: Запись объекта \"Клиент\" с кодом \"%1\" не найдена.").arg(id));
}

// A new deal starts as its fields' formulas say: today, the user adding it
// as its manager (its owner), the currency marked as the base one. These
// are values like any other: changed freely, and never recalculated for a
// record loaded from the database.
TEST_F(AtrTest, NewDealStartsFromItsFieldsFormulas)
{
    // Runs once as admin and once as an ordinary user, reloading the deal's rights each time.
    for (const char *login : {"admin", "ivanov"}) {
        SCOPED_TRACE(login);
        ActAs(login);
        obj("DEAL")->ReadAcc();
        TAtr a;
        a.SetObj(obj("DEAL"));
        a.SetDefaultValues();
        const Variant base = Scalar("select CURR_ID from CURR where CURR_BASE = 1");
        // The date is today, the manager is the current user, and the currency is the base one.
        // All three come from formulas and are flagged for insert, yet the record is not Modified.
        EXPECT_EQ(a.GetByField("DEAL_DATE")->Value(), Variant(QDate::currentDate()));
        EXPECT_EQ(a.GetByField("USR_ID")->Value(), Variant(db->CurrentUserId));
        EXPECT_EQ(a.GetByField("CURR_ID")->Value(), base);
        for (const char *f : {"DEAL_DATE", "USR_ID", "CURR_ID"})
            EXPECT_TRUE(a.GetByField(f)->ForInsert) << f;
        EXPECT_FALSE(a.Modified());
        // Another currency chosen stays chosen: the formula reads nothing
        // of the record.
        const Variant usd = Scalar("select CURR_ID from CURR where CURR_CODE = 'USD'");
        // The chosen currency stays after the write, since nothing recalculates it.
        a.GetByField("CURR_ID")->SetValue(usd);
        EXPECT_EQ(a.GetByField("CURR_ID")->Value(), usd);
        a.GetByField("DEAL_NUM")->SetValue("A-1");
        a.GetByField("CLIENT_ID")->SetValue(Scalar("select min(CLIENT_ID) from CLIENT"));
        post(a);
        // The saved deal keeps the current user as manager and the currency that was chosen.
        EXPECT_EQ(Scalar("select USR_ID from DEAL where DEAL_ID = :D", {a.RecId()}), Variant(db->CurrentUserId));
        EXPECT_EQ(Scalar("select CURR_ID from DEAL where DEAL_ID = :D", {a.RecId()}), usd);

        // Loaded, an old deal keeps its own date, manager and currency.
        const int old = AddTestDeal();
        TAtr b;
        b.SetObj(obj("DEAL"));
        for (int i = 0; i < b.Count(); ++i)
            b[i]->ForCard = true;
        b.SetRecId(old);
        EXPECT_EQ(b.GetByField("DEAL_DATE")->Value().toDate().date(), QDate(2025, 2, 1));
        EXPECT_TRUE(b.GetByField("USR_ID")->Value().isNull());
        EXPECT_EQ(b.GetByField("CURR_ID")->Value(), Scalar("select min(CURR_ID) from CURR"));
    }
}

// "Marked": the first record, by key, whose flag is set; none gives null.
TEST_F(AtrTest, MarkedTakesTheFirstRecordWhoseFlagIsSet)
{
    TFld *curr = obj("DEAL")->GetFldByField("CURR_ID");
    // DEAL.CURR_ID must already carry a Marked formula over the currency's base flag.
    ASSERT_EQ(curr->Formula.FormulaTreeRoot->Func(), ffMarked);
    EXPECT_EQ(curr->Formula.Text(), "Отмеченная запись(Валюта>Базовая)");
    const struct {
        const char *name;
        const char *marked;  // CURR_CODE in (...), as SQL
        const char *expect;  // CURR_CODE of the value; nullptr: null
    } cases[] = {
        {"none marked", "''", nullptr},
        {"one", "'EUR'", "EUR"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Sets the base flag only on the codes listed. The empty code '' matches no currency, so
        // nothing is marked and the value is null.
        Exec({QStringLiteral("update CURR set CURR_BASE = iif(CURR_CODE in (%1), 1, 0)").arg(k.marked)});
        TAtr a;
        a.SetObj(obj("DEAL"));
        a.SetDefaultValues();
        const Variant want =
            k.expect ? Scalar("select CURR_ID from CURR where CURR_CODE = :C", {QString::fromLatin1(k.expect)})
                     : Variant::null();
        EXPECT_EQ(a.GetByField("CURR_ID")->Value(), want);
    }
    // Of several marked (the database lets one currency only be the base
    // one, so administrators here), the first by key.
    TFld *manager = obj("DEAL")->GetFldByField("USR_ID");
    // The formula reads USR_ADMIN through the deal's USR_ID, so the path starts at the manager
    // field.
    auto admin = std::make_unique<TFormulaTree>();
    admin->SetFldValue(obj("USR")->GetFldByField("USR_ADMIN"));
    admin->Path.Add(manager);
    admin->SetHasPath(true);
    setFormula(manager, fn(ffMarked, args(std::move(admin))));
    // Two users are made administrators, and the expected value is the smaller of their ids.
    Exec({"update USR set USR_ADMIN = iif(USR_LOGIN in ('petrova', 'sidorov'), 1, 0)"});
    {
        TAtr a;
        a.SetObj(obj("DEAL"));
        a.SetDefaultValues();
        EXPECT_EQ(a.GetByField("USR_ID")->Value(),
                  Scalar("select min(USR_ID) from USR where USR_LOGIN in ('petrova', 'sidorov')"));
    }
    // Its argument must be a stored flag.
    TFld *note = obj("DEAL")->GetFldByField("DEAL_NOTE");
    // CURR_NAME is not a flag, and the error comes as soon as the defaults are calculated.
    auto arg = std::make_unique<TFormulaTree>();
    arg->SetFldValue(obj("CURR")->GetFldByField("CURR_NAME"));
    setFormula(note, fn(ffMarked, args(std::move(arg))));
    TAtr bad;
    bad.SetObj(obj("DEAL"));
    EXPECT_EQ(errorText([&] { bad.SetDefaultValues(); }),
              "TAtr.CalcAtrItem: Аргументом функции \"Отмеченная запись\" в формуле поля \"Примечание\" должно "
              "быть хранимое поле-флажок.");
    // The formula is removed again so that it does not affect later steps.
    setFormula(note, nullptr);
}

// A database made before these defaults: no "Marked" function, no
// formulas on the deal's fields. It loads, and new records start empty.
TEST_F(DemoSessionTest, ADatabaseWithoutTheDefaultsStillWorks)
{
    // Picks three deal fields by table and three other fields by name across all objects.
    const QString fields = "(select FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where "
                           "(O.OBJ_TABLE = 'DEAL' and F.FLD_FIELD in ('DEAL_DATE', 'CURR_ID', 'USR_ID')) or "
                           "F.FLD_FIELD in ('DEALPROD_PRICE', 'DEALPAYM_DATE', 'DEALSHIP_DATE'))";
    // Removes their formula trees and HasFormula marks, and the Marked function itself. The
    // catalogue is loaded only afterwards, so it reads the changed rows.
    Exec({"delete from FRMLTREE where FLD_ID in " + fields, "update FLD set FLD_HASFRML = 0 where FLD_ID in " + fields,
          "delete from FRMLFUNC where FRMLFUNC_SID = 'Marked'"});
    LoadCatalogue();
    ActAs("ivanov");
    TAtr a;
    a.SetObj(db->ObjList->GetObjByTable("DEAL"));
    a.SetDefaultValues();
    // Each of the three starts null, because nothing fills them any more.
    for (const char *f : {"DEAL_DATE", "CURR_ID", "USR_ID"})
        EXPECT_TRUE(a.GetByField(f)->Value().isNull()) << f;
    // The other formulas still calculate.
    TAtr line;
    line.SetObj(db->ObjList->GetObjByTable("DEALPROD"));
    line.SetDefaultValues();
    line.GetByField("DEALPROD_CNT")->SetValue(2);
    line.GetByField("DEALPROD_PRICE")->SetValue(3);
    // PAY still calculates: 2 × 3 = 6.
    EXPECT_DOUBLE_EQ(line.GetByField("DEALPROD_PAY")->Value().toFloat(), 6.0);
    // Other function captions still resolve.
    EXPECT_EQ(db->FormulaFuncToCapt(ffRate), "Курс");
}

}  // namespace
