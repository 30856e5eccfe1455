#include "wintreetbl.h"

#include "catalogue/obj.h"
#include "layout/tbl.h"

#include <QTreeWidget>

#include <functional>

TWinTreeTbl::TWinTreeTbl(QWidget *, QWidget *AParent)
    : TWinConfTree(AParent, QStringLiteral("vtTblTree"), {QStringLiteral("Столбец"), QStringLiteral("Поле")})
{}

TWinTreeTbl::~TWinTreeTbl() = default;

void TWinTreeTbl::Init(TObj *AObj)
{
    if (AObj == m_obj)
        return;
    m_obj = AObj;
    m_tblId = Variant::null();
    reload();
}

void TWinTreeTbl::SetTblId(const Variant &AValue)
{
    m_tblId = AValue;
    reload();
}

void TWinTreeTbl::reload()
{
    Tree->clear();
    Tbl.reset();
    if (!m_obj || m_tblId.isEmptyOrNull())
        return;
    auto tbl = std::make_unique<TTbl>();
    if (!tbl->LoadById(VarToIntNotNull(m_tblId), false) || tbl->GetObj() != m_obj || !tbl->TblTree)
        return;
    // The root stands for the record itself (its key); the columns are
    // below it.
    std::function<void(QTreeWidgetItem *, const TTblTree *)> add = [&](QTreeWidgetItem *AParent,
                                                                       const TTblTree *ANode) {
        auto *item = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(Tree);
        if (TFld *f = ANode->Fld()) {
            item->setText(0, f->Capt());
            item->setText(1, f->Field());
        }
        for (const auto &c : ANode->TblTreeList)
            add(item, c.get());
    };
    for (const auto &c : tbl->TblTree->TblTreeList)
        add(nullptr, c.get());
    Tree->expandAll();
    Tbl = std::move(tbl);
}
