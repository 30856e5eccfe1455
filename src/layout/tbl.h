#pragma once

#include "catalogue/sobj.h"

#include <memory>
#include <vector>

class TFld;
class TIBSQL;
class TObj;
class TObjLink;

// One node of a table layout's column tree (a row of TBLTREE).
class TTblTree : public TSObj {
public:
    TTblTree();

    int Id() const { return GetInt(QStringLiteral("TBLTREE_ID")); }
    int Lft() const { return GetInt(QStringLiteral("TBLTREE_LFT")); }
    void SetLft(int AValue) { SetInt(QStringLiteral("TBLTREE_LFT"), AValue); }
    int Rgt() const { return GetInt(QStringLiteral("TBLTREE_RGT")); }
    void SetRgt(int AValue) { SetInt(QStringLiteral("TBLTREE_RGT"), AValue); }
    int FldId() const { return GetInt(QStringLiteral("FLD_ID")); }
    TFld *Fld() const { return m_fld; }
    void SetFld(TFld *AFld);

    TTblTree *Parent = nullptr;
    QString LongCapt;
    std::vector<std::unique_ptr<TTblTree>> TblTreeList;
    int ColNum = -1;
    bool Editable = false;

    // Appends AChild as the last child.
    TTblTree *AddChild(std::unique_ptr<TTblTree> AChild);

private:
    TFld *m_fld = nullptr;
};

// A table layout (a row of TBL) with its column tree.
class TTbl : public TSObj {
public:
    TTbl();
    ~TTbl() override;

    int Id() const { return GetInt(QStringLiteral("TBL_ID")); }
    QString SId() const { return GetStr(QStringLiteral("TBL_SID")); }
    QString Capt() const { return GetStr(QStringLiteral("TBL_CAPT")); }
    bool Default() const { return GetBool(QStringLiteral("TBL_DEFAULT")); }
    bool Dev() const { return GetBool(QStringLiteral("TBL_DEV")); }
    Variant ObjId() const { return GetVar(QStringLiteral("OBJ_ID")); }
    Variant ObjLinkId() const { return GetVar(QStringLiteral("DEP_ID")); }

    TObj *Obj() const { return m_obj; }
    TObjLink *ObjLink() const { return m_objLink; }
    // The object whose rows the layout shows: its own object, else the
    // child object of its link.
    TObj *GetObj() const;

    std::unique_ptr<TTblTree> TblTree;

    bool LoadById(int AId, bool ARaise);
    bool LoadBySId(TObj *AObj, TObjLink *AObjLink, const QString &ASId, bool ARaise);
    // The user's layout, else the default one. A layout whose rows cannot
    // be read (a broken tree) is recorded in the catalogue's load problems
    // and another layout of the object is taken, the default ones first;
    // when none can be read, one generated from the object's fields.
    bool LoadByUser(TObj *AObj, TObjLink *AObjLink, int AUserId, bool ARaise);
    // Reads the column tree. A column of a field the catalogue does not
    // hold is left out (and recorded, unless the catalogue load left the
    // field out itself).
    void LoadTree();
    // Whether the layout was generated because no stored one could be read.
    bool Generated() const { return m_generated; }
    // Works out every column's header (its field's caption, after those of
    // the link columns above it).
    void ComputeHeaders();

    TIBSQL &IBSQLS() { return *m_ibsqls; }
    TIBSQL &IBSQLC() { return *m_ibsqlc; }

private:
    bool takeRow(TObj *AObj, bool ARaise);
    static void computeLongCapt(TTblTree *ANode);
    void generate(TObj *AObj, TObjLink *AObjLink);
    bool loadFirstByUser(TObj *AObj, int AUserId, bool ARaise, const QString &AWhere);

    std::unique_ptr<TIBSQL> m_ibsqls;
    std::unique_ptr<TIBSQL> m_ibsqlc;
    TObj *m_obj = nullptr;
    TObjLink *m_objLink = nullptr;
    bool m_generated = false;
    // The fault of the last tree read, empty when it was read.
    QString m_treeFault;
};
