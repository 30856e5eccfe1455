#pragma once

// The database description (db/catalog.vmx): its parsed form and the parser.
// Everything the creation tool writes comes from here; ids and nested-set
// bounds are derived, never written in the source.

#include "db/refcodes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

// A node of a formula or filter tree written as Func(arg, ...): a function
// node (Func set), a column path (Path set, last element the column) or a
// number constant (Value set).
struct TSrcTreeNode {
    QString SId;       // "Obj:" prefix of a filter condition
    QString Func;      // a FRMLFUNC or FLTRTRTP identifier
    QStringList Path;  // columns, the last one is the value's column
    QString Value;     // a constant
    std::vector<TSrcTreeNode> Children;
};

struct TSrcField {
    QString Field;
    TFldType Type = ftNone;
    int Size = 0;
    QString Capt;
    QString SId;
    bool NotNull = false, Def0 = false, Virt = false, Sys = false, Meta = false, Acc = false;
    bool RoAdd = false, RoEdt = false, Unique = false, Hidden = false;
    // Link fields.
    QString Ref;
    TFKRule Rule = fkNone;
    QString DepSId, DepCapt;
    bool Det = false, Main = false, DelTr = false;
    // Sum fields: the child table, its link column and the summed column.
    QString AgrTable, AgrChildField, AgrField;
    // Calculated fields.
    QString FormulaText;
    std::unique_ptr<TSrcTreeNode> Formula;
    // The database version that brought the field (0: there from the
    // first); see "since" in db/catalog.vmx.
    int Since = 0;
    int Line = 0;
};

struct TSrcObject {
    QString Table;
    QString Capt, Capt2;
    bool Meta = false, Sys = false, Ref = false, Tree = false, HasTree = false;
    QString Templ;
    QStringList Show;  // template elements, each a column path joined by >
    std::vector<std::shared_ptr<TSrcField>> Fields;
    int Line = 0;

    QString PKField() const { return Table + QStringLiteral("_ID"); }
    TSrcField *FieldByName(const QString &AField) const;
    TSrcField *FieldBySId(const QString &ASId) const;
};

struct TSrcTable {
    QString SId, Capt;
    QString On;         // object table, or
    QString LinkTable;  // child table and
    QString LinkField;  // link column of a link layout
    QStringList Cols;
    bool Dev = false;
    int Line = 0;
};

struct TSrcCard {
    QString SId, Capt;
    QString On;         // empty: a card for no object
    QStringList Ctrls;  // columns, or edit:SID:caption
    int Line = 0;
};

struct TSrcFilter {
    QString SId, Capt, On, TblSId;
    std::unique_ptr<TSrcTreeNode> Tree;
    int Line = 0;
};

struct TSrcRow {
    QString Table, Key, Parent, Password;
    QList<QPair<QString, QString>> Values;
    bool Demo = false;
    int Line = 0;
};

struct TSrcGrant {
    QString Login, Table;  // Table may be *
    QString NoOwn, Own;    // ACC identifiers
    bool Add = false, Tree = false;
    QList<QPair<QString, QString>> Grp, Usr;  // row key -> ACC identifier
    bool Demo = false;
    int Line = 0;
};

struct TSrcCode {
    QString Table, SId, Capt, SQL;
};

struct TSrcDomain {
    QString Name, Type;
};

struct TCatalogSource {
    std::vector<TSrcDomain> Domains;
    std::vector<TSrcCode> Codes;
    std::vector<std::shared_ptr<TSrcObject>> Objects;
    std::vector<TSrcTable> Tables;
    std::vector<TSrcCard> Cards;
    std::vector<TSrcFilter> Filters;
    std::vector<TSrcRow> Rows;
    std::vector<TSrcGrant> Grants;

    TSrcObject *ObjectByTable(const QString &ATable) const;
    // The link column of ATable that points at AParent with link id ADepSId
    // (any link when empty).
    TSrcField *LinkBySId(const QString &ADepSId, TSrcObject **AChild = nullptr) const;
};

// The text of db/catalog.vmx built into the program.
const char *CatalogSourceText();

// Parses and checks a description; a mistake raises an ExceptionPos naming
// the line.
TCatalogSource ParseCatalogSource(const QString &AText);

// Parses a formula or filter tree expression.
std::unique_ptr<TSrcTreeNode> ParseTreeExpr(const QString &AText);
