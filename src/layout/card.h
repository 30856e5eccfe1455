#pragma once

#include "catalogue/sobj.h"
#include "db/refcodes.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TFld;
class TIBSQL;
class TObj;

// One control of a card layout (a row of CTRLTREE).
class TCtrlTree : public TSObj {
public:
    TCtrlTree();

    int Id() const { return GetInt(QStringLiteral("CTRLTREE_ID")); }
    int Lft() const { return GetInt(QStringLiteral("CTRLTREE_LFT")); }
    void SetLft(int AValue) { SetInt(QStringLiteral("CTRLTREE_LFT"), AValue); }
    int Rgt() const { return GetInt(QStringLiteral("CTRLTREE_RGT")); }
    void SetRgt(int AValue) { SetInt(QStringLiteral("CTRLTREE_RGT"), AValue); }
    TCtrlType CtrlTreeType() const;
    void SetCtrlTreeType(TCtrlType AType);
    QString Capt() const { return GetStr(QStringLiteral("CTRLTREE_CAPT")); }
    void SetCapt(const QString &AValue) { SetStr(QStringLiteral("CTRLTREE_CAPT"), AValue); }
    QString SId() const { return GetStr(QStringLiteral("CTRLTREE_SID")); }
    Variant FldId() const { return GetVar(QStringLiteral("FLD_ID")); }
    TFld *Fld() const { return m_fld; }
    void SetFld(TFld *AFld);
    Variant CLeft() const { return GetVar(QStringLiteral("CTRLTREE_CLEFT")); }
    Variant CTop() const { return GetVar(QStringLiteral("CTRLTREE_CTOP")); }
    Variant CWidth() const { return GetVar(QStringLiteral("CTRLTREE_CWIDTH")); }
    Variant CHeight() const { return GetVar(QStringLiteral("CTRLTREE_CHEIGHT")); }
    Variant LLeft() const { return GetVar(QStringLiteral("CTRLTREE_LLEFT")); }
    Variant LTop() const { return GetVar(QStringLiteral("CTRLTREE_LTOP")); }
    Variant LWidth() const { return GetVar(QStringLiteral("CTRLTREE_LWIDTH")); }
    Variant LHeight() const { return GetVar(QStringLiteral("CTRLTREE_LHEIGHT")); }
    // Read only when adding / when changing a record; a flag never set is
    // not read only.
    bool ROAdd() const { return flag(QStringLiteral("CTRLTREE_ROADD")); }
    bool ROEdt() const { return flag(QStringLiteral("CTRLTREE_ROEDT")); }

    // Whether the control gets a label of its own beside it.
    bool HasLabel() const;

    TCtrlTree *Parent = nullptr;
    std::vector<std::unique_ptr<TCtrlTree>> CtrlTreeList;

private:
    bool flag(const QString &AField) const
    {
        const Variant v = GetVar(AField);
        return !v.isEmptyOrNull() && v.toBool();
    }

    TFld *m_fld = nullptr;
};

// A card layout (a row of CARD) with its control tree.
class TCard : public TSObj {
public:
    TCard();
    ~TCard() override;

    int Id() const { return GetInt(QStringLiteral("CARD_ID")); }
    QString Capt() const { return GetStr(QStringLiteral("CARD_CAPT")); }
    bool Default() const { return GetBool(QStringLiteral("CARD_DEFAULT")); }
    bool Dev() const { return GetBool(QStringLiteral("CARD_DEV")); }
    Variant Width() const { return GetVar(QStringLiteral("CARD_WIDTH")); }
    Variant HeightAtr() const { return GetVar(QStringLiteral("CARD_HEIGHTATR")); }
    Variant HeightDet() const { return GetVar(QStringLiteral("CARD_HEIGHTDET")); }
    QString SId() const { return GetStr(QStringLiteral("CARD_SID")); }
    Variant ObjId() const { return GetVar(QStringLiteral("OBJ_ID")); }
    TObj *Obj() const { return m_obj; }
    void SetObj(TObj *AObj);

    std::unique_ptr<TCtrlTree> RootCtrlTree;
    bool RaiseLoad = true;

    bool LoadById(int AId);
    bool LoadBySId(TObj *AObj, const QString &ASId);
    // The user's card, else the default one. A card whose rows cannot be
    // read (a broken tree) is recorded in the catalogue's load problems and
    // another card of the object is taken, the default ones first; when
    // none can be read, one generated from the object's fields.
    bool LoadCurrent(TObj *AObj, int AUserId);
    // Removes the node with its subtree; the root is never passed.
    void DeleteCtrlTree(TCtrlTree *ADelCtrlTree);

    TIBSQL &IBSQLS() { return *m_ibsqls; }
    TIBSQL &IBSQLC() { return *m_ibsqlc; }

private:
    bool loadFirstCurrent(int AUserId, const QString &AWhere, TObj *AObj);
    void generate(TObj *AObj);
    bool takeRow(TObj *AObj);
    void loadTree();

    std::unique_ptr<TIBSQL> m_ibsqls;
    std::unique_ptr<TIBSQL> m_ibsqlc;
    TObj *m_obj = nullptr;
    // The fault of the last tree read, empty when it was read.
    QString m_treeFault;
};

// The grid a card's window keeps when people resize it (sizes are client
// sizes, in pixels). Across: the nearest multiple of 8. Down, with detail
// tabs: the bottom strip plus a multiple of 8; without: the attribute area
// holds whole rows of 22 plus 16 above the strip. The attribute area above
// the splitter holds whole rows likewise.
int SnapCardWidth(int AWidth);
int SnapCardHeight(int AHeight, int ABottomStrip, bool AWithDetails);
int SnapCardAtrHeight(int AHeight);

// Cards generated for an object put each control directly on the card on a
// row of its own: its label at one left edge, the control at one edge
// further right (a check box, which has no label, at the controls' edge).
// How such a card must widen its label column so that the widest label
// ends AGap before the controls.
struct TLabelColumn {
    int LabelLeft = 0;  // the labels' left edge
    int CtrlLeft = 0;   // the controls' left edge, as laid out
    int Shift = 0;      // how far the controls must move right (whole steps of 8); 0 when every label fits
};
// The label column of a card laid out so, each label's width measured by
// ALabelWidth; none when the controls on the card are placed otherwise.
std::optional<TLabelColumn> FitLabelColumn(const TCtrlTree &ARoot,
                                           const std::function<int(const TCtrlTree &)> &ALabelWidth, int AGap);
