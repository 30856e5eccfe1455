#pragma once

#include "db/refcodes.h"
#include "filter.h"

#include <QStringList>

#include <memory>
#include <vector>

class TFld;
class TFldList;
class TIBSQL;
class TObj;
class TTbl;
class TTblTree;

// One table of a statement: T0 (the object), a foreign-key join, or an
// access join. Index is the alias number (T<Index>).
class TJoin {
public:
    virtual ~TJoin() = default;

    int Index = 0;
    TObj *Obj = nullptr;
    TJoin *Join = nullptr;    // the join this one hangs from; null for T0
    TFld *JoinFld = nullptr;  // the foreign key in the parent join's object
    bool Left = false;
};

// A join that brings in the current user's rights.
class TJoinAcc : public TJoin {
public:
    enum class TRole { UOA, UUA, USR, UGA };

    TRole Role = TRole::UOA;
    TFld *FKFld1 = nullptr;
    TFld *FKFld2 = nullptr;
    TJoin *Join1 = nullptr;
    int Value1 = 0;
    TJoin *Join2 = nullptr;
    TFld *Join2Fld = nullptr;
    int Value2 = 0;
};

// One column of a statement: a field qualified by its join's alias.
struct TSQLFld {
    TFld *Fld = nullptr;
    TJoin *Join = nullptr;
};

// Builds the select, insert, update and delete statements of one object
// from the catalogue: columns, foreign-key joins, access joins and the
// where clause of filter trees with numbered parameters.
class TSQL {
public:
    TSQL();
    ~TSQL();
    TSQL(const TSQL &) = delete;
    TSQL &operator=(const TSQL &) = delete;

    TObj *Obj() const { return m_obj; }
    // Resets the builder and sets T0, the access joins and the access
    // condition for AObj.
    void SetObj(TObj *AObj);

    std::vector<std::unique_ptr<TJoin>> JoinList;
    std::vector<std::unique_ptr<TJoinAcc>> JoinAccList;
    int LastJoinIndex = -1;
    int LastParamIndex = -1;
    TFilterList FilterList{false};
    std::unique_ptr<TFilter> AccFilter;
    std::vector<std::unique_ptr<TSQLFld>> SQLFldList;
    bool NoAcc = false;
    int PKSQLFldIndex = -1;
    int OwnSQLFldIndex = -1;
    int GrpAccSQLFldIndex = -1;
    int UsrAccSQLFldIndex = -1;

    void AddTbl(TTbl *ATbl);
    void AddFld(TFld *AFld);
    TJoin *AddFldPath(TFld *AFld, const TFldList &APath, bool AAddingSelFld, bool ASkipFirstPath);
    void AddFilter(TFilter *AFilter);

    QString GetSelectSQL();
    // The number of rows of the select and the sums of the columns at
    // ASumSQLFldIndexes (indexes into SQLFldList, number columns), in one
    // row: count first, then the sums in the order given. Same filters,
    // access condition, search and parameters as the select.
    QString GetTotalsSQL(const std::vector<int> &ASumSQLFldIndexes);
    QString GetInsertSQL();
    QString GetUpdateSQL();
    QString GetDeleteSQL();

    // Sorting of the select by one of its columns (an index into
    // SQLFldList), then by the object's key in the same direction, so that
    // rows with equal values come in one order from run to run and page by
    // page. Nulls come where the server puts them (first ascending, last
    // descending), so that an index on (column, key) gives the order.
    // Sorting by the key itself is by the key alone. The order holds until
    // ClearOrder or SetObj; without one the select has no order by.
    void SetOrder(int ASQLFldIndex, bool ADescending = false);
    void ClearOrder();
    int OrderSQLFldIndex() const { return m_orderSQLFldIndex; }  // -1: no order
    bool OrderDescending() const { return m_orderDescending; }

    // Keeps the rows of the select in which any of the given text columns
    // (indexes into SQLFldList) contains AText, case aside (Cyrillic too).
    // The text is taken without its leading and trailing blanks and matched
    // as it is: % _ and quotes are no patterns. An empty text searches
    // nothing. The condition joins the filters and the access condition
    // with "and" and takes the text as the single parameter
    // SearchParamName, which SetParams binds; a text longer than a column
    // can ever be (8191 characters) finds nothing. A column that holds no
    // text is refused; no columns at all leave no row. Holds until
    // ClearSearch or SetObj.
    void SetSearch(const QString &AText, const std::vector<int> &ASQLFldIndexes);
    void ClearSearch();
    bool HasSearch() const { return !m_searchText.isEmpty(); }
    const QString &SearchText() const { return m_searchText; }
    const std::vector<int> &SearchSQLFldIndexes() const { return m_searchSQLFldIndexes; }
    static const QString SearchParamName;

    // The columns of SQLFldList that hold text, in their order: string
    // fields of the object and of the objects reached through its links
    // (the presentation columns of link fields).
    std::vector<int> TextSQLFldIndexes() const;

    // Binds the values of the filters' conditions and the search text.
    void SetParams(TIBSQL &AIBSQL) const;

    // Position of the column (field, join) or -1.
    int IndexOfSQLFld(const TFld *AFld, const TJoin *AJoin) const;

private:
    void Clear();
    int NewJoinIndex() { return ++LastJoinIndex; }
    int NewParamIndex() { return ++LastParamIndex; }
    void checkObj() const;
    TJoin *AddJoin(TFld *AFld, TJoin *AParent);
    int AddSQLFld(TFld *AFld, TJoin *AJoin);
    void AddTblTree(TTblTree *ANode, TJoin *AJoin);
    void PrepareFilterTree(TFilterTree *ANode);
    void AddSQLSelect(QStringList &ALines) const;
    void AddSQLFrom(QStringList &ALines) const;
    bool OrderLeadsJoins() const;
    std::vector<const TJoin *> InnerJoins() const;
    void AddSQLJoin(QStringList &ALines) const;
    void AddSQLWhere(QStringList &ALines, bool AWithSearch) const;
    void AddSQLSearch(QStringList &ALines) const;
    void AddSQLOrder(QStringList &ALines) const;
    const TSQLFld &checkedSQLFld(int AIndex, const char *AMethod) const;
    void AddSQLFilterTree(QStringList &ALines, const TFilterTree *ANode, const QString &AIndent) const;

    TObj *m_obj = nullptr;
    int m_orderSQLFldIndex = -1;
    bool m_orderDescending = false;
    QString m_searchText;
    std::vector<int> m_searchSQLFldIndexes;
};

// Whether a field holds text (a string or a value template).
bool IsTextFld(const TFld *AFld);

// Caption as written into a /* ... */ comment: a comment terminator in it
// would end the comment early, so it is broken up.
QString SQLCommentText(const QString &ACapt);
