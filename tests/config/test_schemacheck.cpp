// The catalogue against the schema, and a catalogue in memory against a
// fresh load: the demo database agrees; each way of breaking the agreement
// is named.

#include "catalogue/objlist.h"
#include "config/catcompare.h"
#include "config/schemacheck.h"
#include "db/schema.h"
#include "db/tableguard.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <ostream>

namespace {

// Joins report lines with newlines, for use in failure messages.
std::string Text(const QStringList &ALines) { return ALines.join(QLatin1Char('\n')).toStdString(); }

// Each fragment names exactly one line, and no line goes unnamed. In a
// fragment, "…" stands for any text.
void ExpectLines(const QStringList &ALines, const QStringList &AFragments)
{
    // Every failure below prints the full report, so a bad fragment can be matched against what
    // was actually given.
    SCOPED_TRACE("lines:\n" + Text(ALines));
    EXPECT_EQ(ALines.size(), AFragments.size());
    for (const QString &f : AFragments) {
        // Each piece is escaped, so $, ( and . in object names match literally. Pieces are joined
        // with ".*" wherever "…" stood. The pattern is unanchored, so a fragment may be just a
        // prefix or a middle part of a line.
        QStringList parts = f.split(QStringLiteral("…"));
        for (QString &p : parts)
            p = QRegularExpression::escape(p);
        // Each fragment must match exactly one line. For example, "\"VMX$CLIENT$BU\" … не так"
        // becomes a pattern that fails if two guard lines both fit it.
        EXPECT_EQ(ALines.filter(QRegularExpression(parts.join(QStringLiteral(".*")))).size(), 1)
            << "fragment: " << f.toStdString();
    }
}

// A FLD row of the object on TABLE.
QString InsertFld(const QString &ATable, const QString &AField, const QString &ATypeSId, int ASize, bool ANotNull)
{
    // The object and field type are looked up by table name and type SId. All flags are written as
    // zero, and the caption is derived from the field name. Arguments are pasted in unquoted, so
    // they must be plain names.
    return QStringLiteral("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLDTYPE_ID, FLD_SIZE, FLD_NOTNULL, FLD_CAPT, "
                          "FLD_VIRT, FLD_SYS, FLD_HASFRML, FLD_DEF0, FLD_ROADDACC, FLD_ROEDTACC, FLD_META, FLD_ACC) "
                          "values (gen_id(FLD_ID, 1), (select OBJ_ID from OBJ where OBJ_TABLE = '%1'), '%2', "
                          "(select FLDTYPE_ID from FLDTYPE where FLDTYPE_SID = '%3'), %4, %5, 'Поле %2', "
                          "0, 0, 0, 0, 0, 0, 0, 0)")
        .arg(ATable, AField, ATypeSId)
        .arg(ASize)
        .arg(ANotNull ? 1 : 0);
}

// A DEP row for the link field TABLE.FIELD to the object on PARENT.
QString InsertDep(const QString &ATable, const QString &AField, const QString &AParent, const QString &ARuleSId)
{
    // OBJ_ID is the parent object. FLD_ID is found by joining FLD to OBJ on the child's table and
    // field. DEP_DELTR and the other flags start at zero.
    return QStringLiteral("insert into DEP (DEP_ID, DEP_SID, DEP_CAPT, OBJ_ID, FLD_ID, FKRULE_ID, DEP_MAIN, DEP_DET, "
                          "DEP_DELTR, DEP_SYS) values (gen_id(DEP_ID, 1), null, 'Связь', "
                          "(select OBJ_ID from OBJ where OBJ_TABLE = '%3'), "
                          "(select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
                          "where O.OBJ_TABLE = '%1' and F.FLD_FIELD = '%2'), "
                          "(select FKRULE_ID from FKRULE where FKRULE_SID = '%4'), 0, 0, 0, 0)")
        .arg(ATable, AField, AParent, ARuleSId);
}

// A subquery that yields the FLD_ID of CLIENT.CLIENT_CITY. The breaks append it to their where
// clauses.
const QString clientCity = QStringLiteral("(select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where "
                                          "O.OBJ_TABLE = 'CLIENT' and F.FLD_FIELD = 'CLIENT_CITY')");

// ---- the catalogue against the schema -------------------------------------

class SchemaCheckTest : public DemoSessionTest {
protected:
    // Each statement in a committed transaction of its own, as the schema
    // changes of a configurator would be.
    void Run(const QStringList &AStatements)
    {
        // Because each statement is committed on its own, a later one can depend on an earlier
        // one. For instance, a view is dropped before a column it reads.
        for (const QString &s : AStatements)
            Exec({s});
    }
};

TEST_F(SchemaCheckTest, TheDemoDatabaseAgrees)
{
    // This is the baseline: every parameterized break also asserts it before changing anything.
    const QStringList lines = CatalogueSchemaMismatches(*db);
    EXPECT_TRUE(lines.isEmpty()) << Text(lines);
}

// What the configurator makes outside developer mode: a key column named
// after its field ("FLD" + id), not after the table; links into and out of
// such a table.
TEST_F(SchemaCheckTest, AnObjectMadeThroughTheSchemaStatementsAgrees)
{
    db->StartTransaction();
    // The table is committed in its own transaction before its columns and keys are added.
    CreateTable(*db, QStringLiteral("EXTRA"), QStringLiteral("FLD9001"));
    db->CommitTransaction();
    db->StartTransaction();
    // The two flags line up with the FLD rows written later. FLD9003 and FLD9004 are not null, and
    // only FLD9004 gets FLD_DEF0 = 1.
    CreateField(*db, QStringLiteral("EXTRA"), QStringLiteral("FLD9002"), false, false, ftString, 40, {}, {}, {}, {});
    CreateField(*db, QStringLiteral("EXTRA"), QStringLiteral("FLD9003"), true, false, ftFK, 0, {}, {}, {}, {});
    CreateField(*db, QStringLiteral("EXTRA"), QStringLiteral("FLD9004"), true, true, ftNum182, 0, {}, {}, {}, {});
    CreateField(*db, QStringLiteral("DEAL"), QStringLiteral("FLD9005"), false, false, ftFK, 0, {}, {}, {}, {});
    // EXTRA links out to CLIENT with cascade, and DEAL links in to EXTRA with set-null. This
    // covers a generated key on both ends of a foreign key.
    CreateFK(*db, QStringLiteral("EXTRA"), QStringLiteral("CLIENT"), QStringLiteral("FLD9003"),
             QStringLiteral("CLIENT_ID"), fkCascade);
    CreateFK(*db, QStringLiteral("DEAL"), QStringLiteral("EXTRA"), QStringLiteral("FLD9005"), QStringLiteral("FLD9001"),
             fkSetNull);
    db->CommitTransaction();
    // Only the schema so far: the catalogue knows nothing of it.
    ExpectLines(CatalogueSchemaMismatches(*db),
                {"Таблица \"EXTRA\" не описана", "Столбец \"DEAL.FLD9005\" не описан",
                 "Последовательность \"FLD9001\" не принадлежит", "Внешний ключ \"FK_EXTRA_FLD9003\" таблицы \"EXTRA\"",
                 "Внешний ключ \"FK_DEAL_FLD9005\" таблицы \"DEAL\""});

    // Describing the object makes EXTRA a business table in the catalogue. The remaining lines
    // then concern only its guards and read view.
    Run({"insert into OBJ (OBJ_ID, OBJ_TABLE, OBJ_CAPT, OBJ_CAPT2, OBJ_META, OBJ_REF, OBJ_SYS, OBJ_HASTREE, OBJ_TREE) "
         "values (gen_id(OBJ_ID, 1), 'EXTRA', 'Дополнение', 'Дополнения', 0, 0, 0, 0, 0)",
         InsertFld("EXTRA", "FLD9001", "PK", 0, true), InsertFld("EXTRA", "FLD9002", "String", 40, false),
         InsertFld("EXTRA", "FLD9003", "FK", 0, true), InsertFld("EXTRA", "FLD9004", "Num182", 0, true),
         "update FLD set FLD_DEF0 = 1 where FLD_FIELD = 'FLD9004'", InsertFld("DEAL", "FLD9005", "FK", 0, false),
         InsertDep("EXTRA", "FLD9003", "CLIENT", "Cascade"), InsertDep("DEAL", "FLD9005", "EXTRA", "SetNull")});
    // Until the guards are written for the object, only administrators
    // write EXTRA, and the check says so.
    ExpectLines(CatalogueSchemaMismatches(*db),
                {"Триггер \"VMX$EXTRA$AI\" таблицы \"EXTRA\" проверяет права не так, как велит каталог",
                 "Триггер \"VMX$EXTRA$BU\" таблицы \"EXTRA\" проверяет права не так",
                 "Триггер \"VMX$EXTRA$BD\" таблицы \"EXTRA\" проверяет права не так",
                 // A business table now: the desks read it through its view.
                 "Представления \"VMX$EXTRA$R\"", "Роль рабочих мест может читать саму таблицу \"EXTRA\""});
    db->StartTransaction();
    // RefreshGuards returns how many it wrote, here more than three. After that the check is
    // clean.
    EXPECT_GT(RefreshGuards(*db), 3);
    db->CommitTransaction();
    QStringList lines = CatalogueSchemaMismatches(*db);
    EXPECT_TRUE(lines.isEmpty()) << Text(lines);

    // A sum over the deals of an EXTRA row, and the child-deleting trigger
    // of the link from the clients, as the configurator makes them.
    db->StartTransaction();
    // The four extra arguments name the summed table and field, the key and the link. The expected
    // lines below show that this creates AI, AU and AD triggers on DEAL.
    CreateField(*db, QStringLiteral("EXTRA"), QStringLiteral("FLD9006"), true, true, ftNum182, 0,
                QStringLiteral("DEAL"), QStringLiteral("DEAL_SUM"), QStringLiteral("FLD9001"),
                QStringLiteral("FLD9005"));
    CreateFKTrigger(*db, QStringLiteral("CLIENT"), QStringLiteral("EXTRA"), QStringLiteral("CLIENT_ID"),
                    QStringLiteral("FLD9003"));
    db->CommitTransaction();
    ExpectLines(CatalogueSchemaMismatches(*db),
                {"Столбец \"EXTRA.FLD9006\" не описан", "Триггер \"FLD9006_AI\" таблицы \"DEAL\" каталог не объясняет",
                 "Триггер \"FLD9006_AU\" таблицы \"DEAL\" каталог не объясняет",
                 "Триггер \"FLD9006_AD\" таблицы \"DEAL\" каталог не объясняет",
                 "Триггер \"FK_CLIENT_EXTRA_BD0\" удаляет подчинённые строки"});
    // The FLD row, with both of its sum references, plus DEP_DELTR on the CLIENT link, account for
    // each of the four new triggers.
    Run({InsertFld("EXTRA", "FLD9006", "Num182", 0, true),
         "update FLD set FLD_DEF0 = 1, "
         "DEP_ID_AGR = (select D.DEP_ID from DEP D join FLD F on F.FLD_ID = D.FLD_ID where F.FLD_FIELD = 'FLD9005'), "
         "FLD_ID_AGR = (select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
         "where O.OBJ_TABLE = 'DEAL' and F.FLD_FIELD = 'DEAL_SUM') where FLD_FIELD = 'FLD9006'",
         "update DEP set DEP_DELTR = 1 where FLD_ID = (select FLD_ID from FLD where FLD_FIELD = 'FLD9003')"});
    // EXTRA's guards now keep its sum to its triggers.
    db->StartTransaction();
    // Exactly two guards change once the sum field is described.
    EXPECT_EQ(RefreshGuards(*db), 2);
    db->CommitTransaction();
    lines = CatalogueSchemaMismatches(*db);
    EXPECT_TRUE(lines.isEmpty()) << Text(lines);
}

struct TBreak {
    const char *Name;
    QStringList Statements;
    QStringList Expected;  // one fragment per line the check must give
};

// Lets gtest print a parameter by its name instead of its bytes.
std::ostream &operator<<(std::ostream &AOut, const TBreak &ABreak) { return AOut << ABreak.Name; }

class SchemaBreakTest : public SchemaCheckTest, public ::testing::WithParamInterface<TBreak> {};

TEST_P(SchemaBreakTest, IsNamed)
{
    // Each case must start from an agreeing database, so stray lines from anywhere else fail here
    // instead of mixing into the expected set.
    ASSERT_TRUE(CatalogueSchemaMismatches(*db).isEmpty());
    Run(GetParam().Statements);
    ExpectLines(CatalogueSchemaMismatches(*db), GetParam().Expected);
}

// Each break runs its statements and expects one fragment per report line. Some breaks name
// several lines. A new column also unsettles the BU guard and the read view. Retyping a column
// first needs the view and guard dropped, and both drops are then reported. Renaming CLIENT's
// table entry to an invalid name yields seven lines, through its foreign keys and guards.
const TBreak breaks[] = {
    {"ColumnWithoutFldRow",
     {"alter table CLIENT add CLIENT_FAX varchar(30)"},
     {"Столбец \"CLIENT.CLIENT_FAX\" не описан в каталоге: строки FLD для него нет.",
      // The guard's test of a changed row and the read view take every
      // column of the table.
      "\"VMX$CLIENT$BU\" … не так", "Представления \"VMX$CLIENT$R\""}},
    {"FldRowWithoutColumn",
     {InsertFld("CLIENT", "CLIENT_FAX", "String", 30, false)},
     {"Поле \"CLIENT.CLIENT_FAX\" (FLD_ID=…) описано в каталоге, но столбца в таблице нет."}},
    {"ColumnOfAnotherSize",
     {"alter table CLIENT alter CLIENT_CITY type varchar(80)"},
     {"Столбец \"CLIENT.CLIENT_CITY\" имеет тип varchar(80) UTF8 UNICODE_CI, а поле (FLD_ID=…) типа \"Строка\" "
      "требует varchar(60) UTF8 UNICODE_CI."}},
    {"ColumnOfAnotherType",
     // The read view and the guard's test of a changed row read every
     // column: a column goes only without them.
     {"drop view VMX$CLIENT$R", "drop trigger VMX$CLIENT$BU", "alter table CLIENT drop CLIENT_EMAIL",
      "alter table CLIENT add CLIENT_EMAIL INTEG"},
     {"Столбец \"CLIENT.CLIENT_EMAIL\" имеет тип INTEG, а поле (FLD_ID=…) типа \"Строка\" требует varchar(60)",
      "Представления \"VMX$CLIENT$R\"", "нет триггера \"VMX$CLIENT$BU\""}},
    {"FieldTypeChangedInTheCatalogue",
     {"update FLD set FLDTYPE_ID = (select FLDTYPE_ID from FLDTYPE where FLDTYPE_SID = 'Num182') where FLD_ID = "
      + clientCity},
     {"Столбец \"CLIENT.CLIENT_CITY\" имеет тип varchar(60) UTF8 UNICODE_CI, а поле (FLD_ID=…) типа "
      "\"Число (2 знака)\" требует NUM182."}},
    {"VirtualFieldWithColumn",
     {"update FLD set FLD_VIRT = 1 where FLD_ID = " + clientCity},
     {"У виртуального поля \"CLIENT.CLIENT_CITY\" (FLD_ID=…) есть столбец в таблице."}},
    {"NotNullDisagrees",
     {"update FLD set FLD_NOTNULL = 1 where FLD_ID = " + clientCity},
     {"Столбец \"CLIENT.CLIENT_CITY\" допускает пустые значения, а поле (FLD_ID=…) в каталоге обязательное"}},
    {"NotNullAddedToTheColumn",
     {"update CLIENT set CLIENT_CITY = '-' where CLIENT_CITY is null",
      "alter table CLIENT alter CLIENT_CITY set not null"},
     {"Столбец \"CLIENT.CLIENT_CITY\" объявлен NOT NULL, а поле (FLD_ID=…) в каталоге необязательное"}},
    {"ZeroDefaultDropped",
     {"alter table DEAL alter DEAL_SUM drop default"},
     {"У столбца \"DEAL.DEAL_SUM\" нет значения по умолчанию 0"}},
    {"ForeignKeyDropped",
     {"alter table PROD drop constraint FK_PROD_CURR_ID"},
     {"Для связи DEP_ID=… (\"PROD.CURR_ID\" → \"CURR\") нет внешнего ключа \"FK_PROD_CURR_ID\"."}},
    {"ForeignKeyRulesOmitted",
     {"alter table PROD drop constraint FK_PROD_CURR_ID",
      "alter table PROD add constraint FK_PROD_CURR_ID foreign key (CURR_ID) references CURR (CURR_ID)"},
     {"Внешний ключ \"FK_PROD_CURR_ID\": правило удаления RESTRICT, а связь DEP_ID=… требует NO ACTION.",
      "Внешний ключ \"FK_PROD_CURR_ID\": правило обновления RESTRICT, а должно быть CASCADE."}},
    {"ForeignKeyWithoutDepRow",
     {"alter table DEAL add constraint FK_DEAL_SECOND foreign key (CURR_ID) references CURR (CURR_ID)"},
     {"Внешний ключ \"FK_DEAL_SECOND\" таблицы \"DEAL\" (CURR_ID → CURR) не описан"}},
    {"DepRowRuleChanged",
     {"update DEP set FKRULE_ID = (select FKRULE_ID from FKRULE where FKRULE_SID = 'Cascade') where FLD_ID = (select "
      "F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = 'PROD' and F.FLD_FIELD = 'CURR_ID')"},
     {"Внешний ключ \"FK_PROD_CURR_ID\": правило удаления NO ACTION, а связь DEP_ID=… (\"PROD.CURR_ID\" → "
      "\"CURR\") требует CASCADE."}},
    // The shipments' guards still check the deal above them.
    {"DepRowRemoved",
     {"delete from DEP where DEP_SID = 'DealShip'"},
     {"Внешний ключ \"FK_DEALSHIP_DEAL_ID\" таблицы \"DEALSHIP\" (DEAL_ID → DEAL) не описан",
      "У ссылочного поля \"DEALSHIP.DEAL_ID\" (FLD_ID=…) нет связи", "\"VMX$DEALSHIP$AI\" … не так, как велит каталог",
      "\"VMX$DEALSHIP$BU\" … не так", "\"VMX$DEALSHIP$AU\" … не так", "\"VMX$DEALSHIP$BD\" … не так",
      "\"VMX$PRODSHIP$AI\" … не так", "\"VMX$PRODSHIP$BU\" … не так", "\"VMX$PRODSHIP$AU\" … не так",
      "\"VMX$PRODSHIP$BD\" … не так"}},
    {"DeleteTriggerMissing",
     {"update DEP set DEP_DELTR = 1 where DEP_SID = 'DealShip'"},
     {"У связи DEP_ID=… (\"DEALSHIP.DEAL_ID\" → \"DEAL\") отмечен триггер удаления (DEP_DELTR), но триггера "
      "\"FK_DEAL_DEALSHIP_BD0\" нет."}},
    {"DeleteTriggerNotAskedFor",
     {"create trigger FK_DEAL_DEALSHIP_BD0 for DEAL active before delete position 0 as begin "
      "delete from DEALSHIP where DEAL_ID = OLD.DEAL_ID; end"},
     {"Триггер \"FK_DEAL_DEALSHIP_BD0\" удаляет подчинённые строки, а у связи DEP_ID=… (\"DEALSHIP.DEAL_ID\" → "
      "\"DEAL\") триггер удаления не отмечен",
      "Триггеру \"FK_DEAL_DEALSHIP_BD0\" не даны права"}},
    {"SumTriggerDropped",
     {"drop trigger DEAL_SUM_AU"},
     {"У поля суммы \"DEAL.DEAL_SUM\" нет триггера \"DEAL_SUM_AU\" на таблице \"DEALPROD\"."}},
    {"SumTriggerInactive",
     {"alter trigger DEALPROD_PAID_AI inactive"},
     {"Триггер \"DEALPROD_PAID_AI\" поля суммы \"DEALPROD.DEALPROD_PAID\" выключен."}},
    {"SumTriggerOnAnotherEvent",
     {"drop trigger DEAL_SUM_AD",
      "create trigger DEAL_SUM_AD for DEALPROD active before delete position 0 as begin end"},
     {"Триггер \"DEAL_SUM_AD\" поля суммы \"DEAL.DEAL_SUM\" срабатывает before delete, а должен after delete."}},
    {"SumHalfSet",
     {"update FLD set FLD_ID_AGR = null where FLD_FIELD = 'DEAL_SUM'"},
     {"У поля суммы \"DEAL.DEAL_SUM\" (FLD_ID=…) есть связь суммы (DEP_ID_AGR), а суммируемого поля (FLD_ID_AGR) "
      "нет."}},
    {"StrayTrigger",
     {"create trigger CLIENT_BI for CLIENT active before insert position 0 as begin end"},
     {"Триггер \"CLIENT_BI\" таблицы \"CLIENT\" каталог не объясняет"}},
    {"SequenceDropped",
     {"drop sequence CLIENT_ID"},
     {"Последовательности \"CLIENT_ID\" для ключа таблицы \"CLIENT\" в базе данных нет."}},
    {"StraySequence",
     {"create sequence STRAY_SEQ"},
     {"Последовательность \"STRAY_SEQ\" не принадлежит ключу ни одного объекта каталога."}},
    {"TwoKeyFields",
     {"update FLD set FLDTYPE_ID = (select FLDTYPE_ID from FLDTYPE where FLDTYPE_SID = 'PK') where FLD_FIELD = "
      "'CLIENT_INN'"},
     {"У объекта \"CLIENT\" (OBJ_ID=…) 2 ключевых поля, а должно быть одно.",
      "Столбец \"CLIENT.CLIENT_INN\" имеет тип varchar(12) UTF8 UNICODE_CI, а поле (FLD_ID=…) типа \"Первичный ключ\" "
      "требует PK."}},
    {"TreeRootDeleted",
     {"delete from PRODGRP where PRODGRP_ID = 1"},
     {"В таблице групп \"PRODGRP\" нет корня: строки с ключом PRODGRP_ID = 1 и левой границей PRODGRP_LFT = 1."}},
    {"TreeRootMoved",
     {"update PRODGRP set PRODGRP_LFT = 0 where PRODGRP_ID = 1"},
     {"В таблице групп \"PRODGRP\" нет корня"}},
    {"HierarchyWithoutGroup",
     {"update OBJ set OBJ_TREE = 0 where OBJ_TABLE = 'PRODGRP'"},
     {"У иерархического объекта \"PROD\" (OBJ_ID=…) 0 ссылок на группу (объект-иерархию), а должна быть одна.",
      "\"VMX$PRODGRP$AI\" … не так", "\"VMX$PRODGRP$BU\" … не так", "\"VMX$PRODGRP$BD\" … не так"}},
    {"GroupOfTwoObjects",
     {"update OBJ set OBJ_HASTREE = 1 where OBJ_TABLE = 'UGA'"},
     {"Объект-иерархия \"USRGRP\" (OBJ_ID=…) служит группой 2 объектам (USR, UGA), а должен ровно одному."}},
    {"TableWithoutObjRow",
     {"create table EXTRA (EXTRA_ID integer)"},
     {"Таблица \"EXTRA\" не описана в каталоге: строки OBJ для неё нет."}},
    {"ObjRowWithoutTable",
     {"insert into OBJ (OBJ_ID, OBJ_TABLE, OBJ_CAPT) values (gen_id(OBJ_ID, 1), 'GHOST', 'Призрак')"},
     {"Таблицы \"GHOST\" объекта (OBJ_ID=…) в базе данных нет.",
      "У объекта \"GHOST\" (OBJ_ID=…) нет ключевого поля (поля типа PK)."}},
    {"TableNameNotAsTheEngineKeepsIt",
     {"update OBJ set OBJ_TABLE = 'client' where OBJ_TABLE = 'CLIENT'"},
     {"Имя \"client\" в таблице объекта (OBJ_ID=…) записано не так, как его хранит база данных (\"CLIENT\")."}},
    {"InvalidTableName",
     {"update OBJ set OBJ_TABLE = 'CLIENT X' where OBJ_TABLE = 'CLIENT'"},
     {"Недопустимое имя \"CLIENT X\"", "Таблицы \"CLIENT X\"", "Таблица \"CLIENT\" не описана",
      "Внешний ключ \"FK_DEAL_CLIENT_ID\" ведёт к \"CLIENT\" (CLIENT_ID), а связь DEP_ID=… (\"DEAL.CLIENT_ID\" → "
      "\"CLIENT X\") — к ключу \"CLIENT X.CLIENT_ID\".",
      "\"VMX$CLIENT$AI\" … не так", "\"VMX$CLIENT$BU\" … не так", "\"VMX$CLIENT$BD\" … не так",
      "Представление \"VMX$CLIENT$R\" осталось"}},
    // A guard written again by hand that no longer reads the owner.
    {"GuardIgnoresTheOwner",
     {"create or alter trigger VMX$DEAL$BU for DEAL active before update position 32000 as begin "
      "if (VMX_FREE() = 0) then execute procedure VMX_DECIDE(0, 2, null); end"},
     {"Триггер \"VMX$DEAL$BU\" таблицы \"DEAL\" проверяет права не так, как велит каталог"}},
    // The group's left bound reaches the root query only as a valid name.
    {"InvalidGroupColumnName",
     {"update FLD set FLD_FIELD = 'PRODGRP LFT' where FLD_FIELD = 'PRODGRP_LFT'"},
     {"Недопустимое имя \"PRODGRP LFT\"", "Поле \"PRODGRP.PRODGRP LFT\"", "Столбец \"PRODGRP.PRODGRP_LFT\""}},
};

// gtest test names must be identifiers, so each Name is written in camel case without spaces.
INSTANTIATE_TEST_SUITE_P(Breaks, SchemaBreakTest, ::testing::ValuesIn(breaks),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// ---- memory against a fresh load ---------------------------------------------

class CatalogueCompareTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        // Each test starts with the catalogue loaded into the session's own list.
        LoadCatalogue();
    }
    TObjList &Memory() { return *db->ObjList; }
    // A fresh list is loaded on each call. It is compared with memory in that argument order, so
    // memory's value is named first in each line.
    QStringList Differences()
    {
        TObjList fresh;
        fresh.Load();
        return CatalogueDifferences(Memory(), fresh);
    }
};

TEST_F(CatalogueCompareTest, TwoLoadsAreEqualAndTheSessionKeepsItsOwn)
{
    TObjList *session = db->ObjList;
    const int count = session->Count();
    TObjList fresh;
    fresh.Load();
    // Loading a separate list replaces neither the session's list nor its size.
    EXPECT_EQ(db->ObjList, session);
    EXPECT_EQ(session->Count(), count);
    EXPECT_EQ(fresh.Count(), count);
    // The fresh list is built of its own items.
    TObj *deal = fresh.GetObjByTable("DEAL");
    EXPECT_NE(deal, session->GetObjByTable("DEAL"));
    // Every parent link in the fresh list resolves to an object of that same list, never to one
    // held by the session.
    for (TObjLink *l : deal->ParentList) {
        EXPECT_EQ(fresh.GetObjById(l->ParentObj()->Id()), l->ParentObj());
        EXPECT_EQ(l->ChildFld()->Obj(), deal);
    }
    for (TObjLink *l : session->GetObjByTable("DEAL")->ParentList)
        EXPECT_EQ(session->GetObjById(l->ParentObj()->Id()), l->ParentObj());
    // The formula is rebuilt from its tree on load, with field captions in place of ids.
    EXPECT_EQ(fresh.GetObjByTable("DEALPROD")->GetFldByField("DEALPROD_PAY")->Formula.Text(), "Количество * Цена");

    QStringList d = CatalogueDifferences(*session, fresh);
    EXPECT_TRUE(d.isEmpty()) << Text(d);
    // Compared both ways round, two loads of one database give no lines.
    d = CatalogueDifferences(fresh, *session);
    EXPECT_TRUE(d.isEmpty()) << Text(d);
    // A flag set again in memory keeps true where the load has 1: no difference.
    TObj *client = session->GetObjByTable("CLIENT");
    client->SetRef(client->Ref());
    client->SetMeta(client->Meta());
    d = CatalogueDifferences(*session, fresh);
    EXPECT_TRUE(d.isEmpty()) << Text(d);
}

struct TChange {
    const char *Name;
    std::function<void(TObjList &)> Apply;
    QStringList Expected;  // one fragment per line the comparison must give
};

std::ostream &operator<<(std::ostream &AOut, const TChange &AChange) { return AOut << AChange.Name; }

class CatalogueChangeTest : public CatalogueCompareTest, public ::testing::WithParamInterface<TChange> {};

TEST_P(CatalogueChangeTest, IsNamed)
{
    // Only the session's memory is changed; the database is not. The fresh load therefore still
    // shows the stored value.
    GetParam().Apply(Memory());
    ExpectLines(Differences(), GetParam().Expected);
}

TFld *Fld(TObjList &AList, const char *ATable, const char *AField)
{
    // No null check: the helper is only used with tables and fields known to exist in the demo.
    return AList.GetObjByTable(QString::fromLatin1(ATable))->GetFldByField(QString::fromLatin1(AField));
}

const TChange changes[] = {
    {"ObjectCaption",
     [](TObjList &m) { m.GetObjByTable("CLIENT")->SetCapt("Покупатель"); },
     {"Объект \"CLIENT\" (OBJ_ID=…): OBJ_CAPT в памяти \"Покупатель\", в базе данных \"Клиент\"."}},
    {"ObjectAdded",
     [](TObjList &m) {
         // The object has a table and id but no OBJ row. It is reported by that id as present in
         // memory only.
         auto o = std::make_unique<TObj>();
         o->SetId(990002);
         o->SetTable("EXTRA");
         m.Add(std::move(o));
     },
     {"Объект \"EXTRA\" (OBJ_ID=990002) есть в памяти, но не в базе данных."}},
    {"KeyField",
     [](TObjList &m) { m.GetObjByTable("CLIENT")->PKFld = Fld(m, "CLIENT", "CLIENT_INN"); },
     {"Объект \"CLIENT\" (OBJ_ID=…): ключевое поле (FLD_ID) в памяти …, в базе данных …."}},
    {"FieldRemoved",
     [](TObjList &m) {
         TObj *deal = m.GetObjByTable("DEAL");
         // The field is removed from the list in memory only, so the stored field is reported as
         // missing from memory.
         deal->FldList.Remove(deal->GetFldByField("DEAL_NOTE"));
     },
     {"Объект \"DEAL\" (OBJ_ID=…), поле \"DEAL_NOTE\" (FLD_ID=…) есть в базе данных, но не в памяти."}},
    {"FieldCaption",
     [](TObjList &m) { Fld(m, "DEAL", "DEAL_NUM")->SetCapt("Номер сделки"); },
     {"поле \"DEAL_NUM\" (FLD_ID=…): FLD_CAPT в памяти \"Номер сделки\", в базе данных \"Номер\"."}},
    {"FieldReferencesAnotherObject",
     [](TObjList &m) { Fld(m, "DEAL", "CURR_ID")->SetFKObj(m.GetObjByTable("CLIENT")); },
     {"поле \"CURR_ID\" (FLD_ID=…): объект ссылки (OBJ_ID) в памяти"}},
    {"SummedField",
     [](TObjList &m) { Fld(m, "DEAL", "DEAL_SUM")->SetAgrFld(Fld(m, "DEALPROD", "DEALPROD_SHIP")); },
     // The stored id and the resolved field both differ.
     {"поле \"DEAL_SUM\" (FLD_ID=…): FLD_ID_AGR в памяти", "поле \"DEAL_SUM\" (FLD_ID=…): суммируемое поле (FLD_ID)"}},
    {"FormulaFunction",
     [](TObjList &m) { Fld(m, "DEALPROD", "DEALPROD_PAY")->Formula.FormulaTreeRoot->SetFunc(ffAdd); },
     {"формула в памяти \"Количество + Цена\", в базе данных \"Количество * Цена\"."}},
    // Another field of the same caption: the text stays, the formula does not.
    {"FormulaFieldOfTheSameCaption",
     [](TObjList &m) {
         // PROD_PRICE shares a caption with the field it replaces. The formula text is unchanged,
         // so the difference can only be found by comparing node by node.
         TFormulaTree *root = Fld(m, "DEALPROD", "DEALPROD_PAY")->Formula.FormulaTreeRoot.get();
         root->FormulaTreeList[1]->SetFldValue(Fld(m, "PROD", "PROD_PRICE"));
     },
     {"поле \"DEALPROD_PAY\" (FLD_ID=…): формула различается в узле 3"}},
    {"LinkInOneListOnly",
     [](TObjList &m) {
         // The link is added only to CLIENT's child list, so DEAL's parent list does not see it.
         // It is reported once, as a child link.
         auto *l = new TObjLink();
         l->SetId(990001);
         l->SetParentObj(m.GetObjByTable("CLIENT"));
         l->SetChildFld(Fld(m, "DEAL", "DEAL_NOTE"));
         l->SetFKRule(fkNoAction);
         m.GetObjByTable("CLIENT")->ChildList.Add(l);
     },
     {"подчинённая связь DEP_ID=990001 (\"DEAL.DEAL_NOTE\" → \"CLIENT\") есть в памяти, но не в базе данных."}},
    {"LinkLeftOutOfTheParentList",
     [](TObjList &m) {
         TObj *deal = m.GetObjByTable("DEAL");
         // Extract takes the link out of DEAL's parent list only. CLIENT's child list still holds
         // it, so exactly one line appears.
         deal->ParentList.Extract(deal->ParentList.GetByFld(deal->GetFldByField("CLIENT_ID")));
     },
     {"Объект \"DEAL\" (OBJ_ID=…), родительская связь DEP_ID=… (\"DEAL.CLIENT_ID\" → \"CLIENT\") есть в базе данных, "
      "но не в памяти."}},
    // The link is in the parent's children and in the child's parents.
    {"LinkRule",
     [](TObjList &m) { m.GetObjByTable("DEAL")->ChildList.GetBySId("DealProd")->SetFKRule(fkSetNull); },
     {"Объект \"DEAL\" (OBJ_ID=…), подчинённая связь DEP_ID=… (\"DEALPROD.DEAL_ID\" → \"DEAL\"): FKRULE_ID в памяти",
      "Объект \"DEALPROD\" (OBJ_ID=…), родительская связь DEP_ID=… (\"DEALPROD.DEAL_ID\" → \"DEAL\"): FKRULE_ID в "
      "памяти"}},
    {"TemplatePath",
     [](TObjList &m) {
         TObjValue *v = m.GetObjByTable("PRODPAYM")->TemplFldList[0];
         // Dropping the first step of the first template entry's path leaves memory with a shorter
         // path than the three-step path that was loaded.
         v->Path.Extract(v->Path[0]);
     },
     {"Объект \"PRODPAYM\" (OBJ_ID=…): элемент шаблона значения 1 в памяти — поля …, в базе данных — поля … > … > …."}},
};

INSTANTIATE_TEST_SUITE_P(Changes, CatalogueChangeTest, ::testing::ValuesIn(changes),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
