// Reference code tables: loading, conversions both ways, captions, and the
// conversion of field values to and from text.

#include "dbtestutil.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

namespace {

// Fixture: every test gets its own fresh copy of the template database, opened in its own session,
// with the Russian locale as the default so that numbers are formatted with a comma as the decimal
// separator.
class RefCodesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The locale is set before the session opens, so any formatting the session does already
        // uses the comma; ValuesToText expects "12,35", not "12.35".
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // The copy is made per test, so captions changed or rows deleted by one test never reach
        // another.
        path = CopyTemplateDatabase();
        db = OpenSession(path);
    }
    void TearDown() override
    {
        // The session is released before the file is removed, so the database file is no longer
        // held open when deletion is tried.
        db.reset();
        QFile::remove(path);
        // Restoring the C locale keeps later tests in the same process from inheriting the Russian
        // separators.
        QLocale::setDefault(QLocale::c());
    }
    // Runs f and returns the full text of any std::exception it throws, or "<no error>" if it
    // returns normally; exceptions not derived from std::exception are not caught here and
    // propagate to the test.
    QString Message(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const std::exception &e) {
            return ExceptionFullText(e);
        }
        return QStringLiteral("<no error>");
    }

    QString path;
    std::unique_ptr<TDB> db;
};

// A null code maps to the None member of each enum and back to null. Only some captions of None
// are set. FKRuleToSQL refuses fkNone while FKRuleToCode accepts it.
TEST_F(RefCodesTest, NotSetValues)
{
    EXPECT_EQ(db->CodeToFldType(Variant::null()), ftNone);
    EXPECT_EQ(db->CodeToFKRule(Variant::null()), fkNone);
    EXPECT_EQ(db->CodeToFormulaFunc(Variant::null()), ffNone);
    EXPECT_EQ(db->CodeToFilterTreeType(Variant::null()), fttNone);
    EXPECT_EQ(db->CodeToCtrlTreeType(Variant::null()), ctNone);
    EXPECT_EQ(db->CodeToAcc(Variant::null()), aNone);
    EXPECT_TRUE(db->FldTypeToCode(ftNone).isNull());
    EXPECT_TRUE(db->AccToCode(aNone).isNull());
    EXPECT_EQ(db->FldTypeToCapt(ftNone), "не указано");
    EXPECT_EQ(db->CtrlTreeTypeToCapt(ctNone), "не указано");
    EXPECT_EQ(db->AccToName(aNone), "");
    EXPECT_EQ(Message([&] { db->FKRuleToSQL(fkNone); }), "TDB.FKRuleToSQL: Правило удаления не указано.");
    EXPECT_EQ(Message([&] { db->FKRuleToCode(fkNone); }), "<no error>");
}

// Captions and codes are read from the database's tables, so an edited caption shows through. An
// unknown code raises an error that names the function and quotes the code.
TEST_F(RefCodesTest, CodesAndCaptionsComeFromTheDatabase)
{
    // The caption is changed before any lookup in this test, so the first lookup must already see
    // the new text.
    ExecWrite(*db, {"update FLDTYPE set FLDTYPE_CAPT = 'Денежная сумма' where FLDTYPE_SID = 'Num182'"});
    EXPECT_EQ(db->FldTypeToCapt(ftNum182), "Денежная сумма");
    // The expected id is read from FKRULE itself instead of being written here, so the test does
    // not depend on the ids in the template.
    const Variant code = Scalar(*db, "select FKRULE_ID from FKRULE where FKRULE_SID = 'SetNull'");
    EXPECT_EQ(db->FKRuleToCode(fkSetNull), code);
    EXPECT_EQ(db->FKRuleToSQL(fkCascade), "CASCADE");
    EXPECT_EQ(db->AccToName(aFull), "Полный доступ");
    EXPECT_EQ(Message([&] { db->CodeToFldType(Variant(999)); }),
              "TDB.CodeToFldType: Тип поля с кодом \"999\" не найден.");
    EXPECT_EQ(Message([&] { db->CodeToAcc(Variant(999)); }), "TDB.CodeToAcc: Доступ с кодом \"999\" не найден.");
}

// When a type's row is missing, its enum keeps code 0 and an empty caption, and code 0 maps back
// to that type.
TEST_F(RefCodesTest, MissingRowKeepsCodeZero)
{
    // The FLD rows go first because they refer to the FLDTYPE row through FLDTYPE_ID.
    ExecWrite(*db, {"delete from FLD where FLDTYPE_ID = (select FLDTYPE_ID from FLDTYPE where FLDTYPE_SID = 'Formula')",
                    "delete from FLDTYPE where FLDTYPE_SID = 'Formula'"});
    EXPECT_EQ(db->FldTypeToCode(ftFormula), Variant(0));
    EXPECT_EQ(db->CodeToFldType(Variant(0)), ftFormula);
    EXPECT_EQ(db->FldTypeToCapt(ftFormula), "");
}

// A row whose SID has no enum member makes loading fail. The table is left not loaded, so every
// later call retries and fails again rather than working from a half-filled table.
TEST_F(RefCodesTest, UnknownIdentifierStopsTheLoadEachTime)
{
    // gen_id(..., 1) takes the next value of each table's sequence, so the new ids cannot collide
    // with the rows already there.
    ExecWrite(*db, {"insert into FLDTYPE (FLDTYPE_ID, FLDTYPE_SID) values (gen_id(FLDTYPE_ID, 1), 'Blob')",
                    "insert into FLTRTRTP (FLTRTRTP_ID, FLTRTRTP_SID) values (gen_id(FLTRTRTP_ID, 1), 'Like')",
                    "insert into ACC (ACC_ID, ACC_SID) values (gen_id(ACC_ID, 1), 'Owner')"});
    // The second pass shows that the failed load was not marked as done.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(Message([&] { db->FldTypeToCode(ftString); }),
                  "Тип поля с идентификатором \"Blob\" не известен системе.");
        EXPECT_FALSE(db->RefCodes().FldType.Loaded());
    }
    // The access table also refuses an unknown SID, but its message is prefixed with
    // TDB.AccTableLoad.
    EXPECT_EQ(Message([&] { db->AccToName(aEdit); }),
              "TDB.AccTableLoad: Доступ с идентификатором \"Owner\" неизвестен системе.");
    // Filter node types skip what they do not know and carry no captions.
    EXPECT_EQ(db->CodeToFilterTreeType(db->FilterTreeTypeToCode(fttContaining)), fttContaining);
    // fttAnd shows that filter node types come back with an empty caption.
    EXPECT_EQ(db->FilterTreeTypeToCapt(fttAnd), "");
    // Once the unknown row is gone, the next lookup loads without error and the round trip holds.
    ExecWrite(*db, {"delete from FLDTYPE where FLDTYPE_SID = 'Blob'"});
    EXPECT_EQ(db->CodeToFldType(db->FldTypeToCode(ftString)), ftString);
}

// The codes are the connected database's: a session that leaves one
// database and connects to another reads the other's codes and texts, and
// those of the first again when it comes back.
TEST_F(RefCodesTest, ReconnectReadsTheCodesOfTheNewDatabase)
{
    // A second copy is altered through its own session. That session is closed at the end of the
    // block, before the main session connects to the copy.
    const QString other = CopyTemplateDatabase();
    Variant otherCode;
    {
        auto o = OpenSession(other);
        // Shifting the Containing id by 1000 makes its code differ from the first database's; the
        // ASSERT_NE below relies on this.
        ExecWrite(*o, {"update FLTRTRTP set FLTRTRTP_ID = FLTRTRTP_ID + 1000 where FLTRTRTP_SID = 'Containing'",
                       "update FLDTYPE set FLDTYPE_CAPT = 'Сумма в рублях' where FLDTYPE_SID = 'Num182'",
                       "update ACC set ACC_NAME = 'Всё можно' where ACC_SID = 'Full'"});
        otherCode = Scalar(*o, "select FLTRTRTP_ID from FLTRTRTP where FLTRTRTP_SID = 'Containing'");
    }
    // What read takes from the session: one code, one field type caption and one access name,
    // enough to tell which database's tables are in use.
    struct Texts {
        Variant code;
        QString fldCapt, accName;
    };
    auto read = [&] {
        return Texts{db->FilterTreeTypeToCode(fttContaining), db->FldTypeToCapt(ftNum182), db->AccToName(aFull)};
    };
    const Texts first = read();
    // If the codes were equal, the loop could not show whose table the session had loaded.
    ASSERT_NE(first.code, otherCode);
    // IniFileName selects the database that Connect opens; it is saved here so the session can
    // come back.
    const QString firstIni = db->IniFileName;
    // Pass 0 expects the other database's altered values and pass 1 the first database's again.
    // This shows the tables are read anew after each connect rather than kept.
    const Texts expected[] = {{otherCode, "Сумма в рублях", "Всё можно"}, first};
    const QString paths[] = {WriteClientIni(other), firstIni};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The session disconnects before IniFileName changes, and Connect then reads the new file.
        db->Disconnect();
        db->IniFileName = paths[i];
        db->Connect();
        const Texts now = read();
        EXPECT_EQ(now.code, expected[i].code);
        EXPECT_EQ(now.fldCapt, expected[i].fldCapt);
        EXPECT_EQ(now.accName, expected[i].accName);
        EXPECT_EQ(db->CodeToFilterTreeType(expected[i].code), fttContaining);
    }
    // The other database's code means nothing here.
    EXPECT_EQ(
        Message([&] { db->CodeToFilterTreeType(otherCode); }),
        QStringLiteral("TDB.CodeToFilterTreeType: Тип узла фильтра с кодом \"%1\" не найден.").arg(otherCode.toInt()));
    // Disconnecting releases the other file so it can be removed; the fixture's own file is
    // handled in TearDown.
    db->Disconnect();
    QFile::remove(other);
}

// Parses text with the C locale (point separator) into a Decimal variant, so expected values do
// not depend on the Russian default. A failed parse is reported with its text, but the function
// still returns.
Variant dec(const char *text)
{
    Decimal d;
    EXPECT_TRUE(Decimal::tryParse(QString::fromLatin1(text), d, QLocale::c())) << text;
    return Variant(d);
}

// One formatting case: a value, the field type that decides its format, and the expected text in
// UTF-8.
struct TToText {
    Variant Value;
    TFldType Type;
    const char *Text;
};

// Num182, Num183 and Num184 round to 2, 3 and 4 decimals and drop trailing zeros ("12,5", "3").
// -0.001 becomes "0" with no sign, and null gives an empty text for any type.
TEST_F(RefCodesTest, ValuesToText)
{
    // The double and Decimal inputs give the same text, e.g. 1.005 gives "1,01" either way. The
    // large Decimal cases are the largest signed 64-bit integer with the point at 2, 3 and 4
    // places, and they print in full. 1e30 prints as "1E+30".
    const std::vector<TToText> cases = {
        {Variant(12.3456), ftNum182, "12,35"},
        {Variant(-2.3456), ftNum182, "-2,35"},
        {Variant(3), ftNum182, "3"},
        {Variant(12.5), ftNum182, "12,5"},
        {Variant(1.23456), ftNum183, "1,235"},
        {Variant(1.23456), ftNum184, "1,2346"},
        {Variant(1234567.891), ftNum182, "1234567,89"},
        {Variant(-0.001), ftNum182, "0"},
        {Variant::null(), ftDate, ""},
        {Variant::null(), ftNum182, ""},
        {Variant("абв"), ftString, "абв"},
        {Variant(42), ftInt, "42"},
        // Exact: halves away from zero, no wrap at 64 bits of ten-thousandths.
        {Variant(1.005), ftNum182, "1,01"},
        {Variant(-1.005), ftNum182, "-1,01"},
        {Variant(0.125), ftNum182, "0,13"},
        {dec("1.005"), ftNum182, "1,01"},
        {dec("-1.005"), ftNum182, "-1,01"},
        {dec("0.125"), ftNum182, "0,13"},
        {Variant(1e16), ftNum182, "10000000000000000"},
        {dec("10000000000000000.00"), ftNum182, "10000000000000000"},
        {dec("92233720368547758.07"), ftNum182, "92233720368547758,07"},
        {dec("-92233720368547758.07"), ftNum182, "-92233720368547758,07"},
        {dec("9223372036854775.807"), ftNum183, "9223372036854775,807"},
        {dec("922337203685477.5807"), ftNum184, "922337203685477,5807"},
        {dec("1000000000000000"), ftNum184, "1000000000000000"},  // beyond (18,4): shown as it is
        {Variant(1e30), ftNum182, "1E+30"},
    };
    for (const TToText &c : cases) {
        // The trace prints the value, so a failing case can be identified among the others.
        SCOPED_TRACE(c.Value.toString().toStdString());
        EXPECT_EQ(db->VarToStrByFldType(c.Value, c.Type), QString::fromUtf8(c.Text));
    }
    // These types are not formatted as plain values. Each is refused with a message that quotes
    // the type's caption from the database, ftNone included.
    for (TFldType t : {ftDate, ftPK, ftFK, ftBoolean, ftFormula, ftObjTempl, ftNone})
        EXPECT_EQ(Message([&] { db->VarToStrByFldType(Variant(QDate(2025, 1, 1)), t); }),
                  QString("TDB.VarToStrByFldType: Для типа поля \"%1\" преобразование невозможно.")
                      .arg(db->FldTypeToCapt(t)));
}

// One parsing case: typed text, target field type and expected value, whose Variant type is also
// compared.
struct TFromText {
    const char *Text;
    TFldType Type;
    Variant Value;
};

// Blank or whitespace-only text gives null for any type, strings are kept as typed with their
// spaces, and decimals accept a comma or a point. Decimals are rounded half away from zero to the
// type's scale: "1,23449" to 1.234 and "0,125" to 0.13.
TEST_F(RefCodesTest, TextToValues)
{
    const std::vector<TFromText> cases = {
        {"   ", ftInt, Variant::null()},
        {"", ftDate, Variant::null()},
        {"12", ftString, Variant("12")},
        {" a ", ftString, Variant(" a ")},
        {"1,2344", ftNum183, dec("1.234")},
        {"-7", ftInt, Variant(-7)},
        {"2,345", ftNum182, dec("2.35")},
        {"10", ftNum184, dec("10")},
        {"1,005", ftNum182, dec("1.01")},
        {"-1,005", ftNum182, dec("-1.01")},
        {"0,125", ftNum182, dec("0.13")},
        {"1.005", ftNum182, dec("1.01")},
        {"1,23449", ftNum183, dec("1.234")},
        {"92233720368547758,07", ftNum182, dec("92233720368547758.07")},
        {"-92233720368547758,07", ftNum182, dec("-92233720368547758.07")},
        {"9223372036854775,807", ftNum183, dec("9223372036854775.807")},
        {"922337203685477,5807", ftNum184, dec("922337203685477.5807")},
        // Too big for the type: kept as typed, refused when the record is saved.
        {"92233720368547759", ftNum182, dec("92233720368547759")},
        {"99999999999999999", ftNum182, dec("99999999999999999")},
    };
    for (const TFromText &c : cases) {
        SCOPED_TRACE(c.Text);
        const Variant v = db->StrToVarByFldType(QString::fromUtf8(c.Text), c.Type);
        // The Variant types are compared first, so a Decimal expected but a float returned fails.
        // Floats are then compared with a tolerance and all other types exactly.
        EXPECT_EQ(v.type(), c.Value.type());
        if (v.type() == Variant::Type::Float)
            EXPECT_NEAR(v.toFloat(), c.Value.toFloat(), 1e-12);
        else
            EXPECT_TRUE(v == c.Value) << v.toString().toStdString();
    }
    EXPECT_NE(Message([&] { db->StrToVarByFldType("12x", ftInt); }), "<no error>");
    // 99999999999 does not fit a 32-bit integer; the message gives the allowed range.
    EXPECT_NE(Message([&] { db->StrToVarByFldType("99999999999", ftInt); }), "<no error>");
    EXPECT_EQ(Message([&] { db->StrToVarByFldType("99999999999", ftInt); }),
              "Число 99999999999 вне допустимого диапазона целых чисел: от -2147483648 до 2147483647.");
    // A 20-digit number is refused as too big even for a decimal, while the 17-digit ones above
    // were kept.
    EXPECT_EQ(Message([&] { db->StrToVarByFldType("99999999999999999999", ftNum182); }),
              "Число 99999999999999999999 слишком велико.");
    EXPECT_NE(Message([&] { db->StrToVarByFldType("abc", ftNum182); }), "<no error>");
    // ftDate is refused by this conversion with a message that quotes the type's caption, as
    // VarToStrByFldType does.
    EXPECT_EQ(Message([&] { db->StrToVarByFldType("1", ftDate); }),
              QString("TDB.StrToVarByFldType: Для типа поля \"%1\" преобразование невозможно.")
                  .arg(db->FldTypeToCapt(ftDate)));
}

}  // namespace
