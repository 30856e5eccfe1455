/*
 * Builds the user-group tree in memory, with the users of each group. TTree loads and checks the
 * USRGRP rows, then a recursive fill copies each group, its sub-groups and, last, the users whose
 * USRGRP_ID matches it. One query object serves every group; it runs only after a group's
 * sub-groups are filled, so no two levels use it at once.
 */
#include "grpusers.h"

#include "catalogue/objlist.h"
#include "data/tree.h"
#include "db/dbguard.h"
#include "db/tdb.h"

#include <functional>

std::unique_ptr<TGrpUsrItem> LoadGrpUsrTree()
{
    TTree tree;
    tree.Load(DB->ObjList->GetObjByTable(QStringLiteral("USRGRP")));
    if (!tree.RootTreeItem)
        return nullptr;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    q->SetText(QStringLiteral("select USR_ID, USR_NAME from USR where USRGRP_ID = :USRGRP_ID"));
    std::function<void(TGrpUsrItem &, const TTreeItem &)> fill = [&](TGrpUsrItem &g, const TTreeItem &item) {
        g.User = false;
        g.Id = item.Id();
        g.Name = item.Capt();
        for (const auto &c : item.TreeItemList)
            fill(g.Children.emplace_back(), *c);
        q->SetParam(QStringLiteral("USRGRP_ID"), g.Id);
        {
            TCursorGuard open(*q);
            for (q->ExecQuery(); !q->Eof(); q->Next())
                g.Children.push_back({true, q->Fields(0).Value(), q->Fields(1).AsString(), {}});
        }
    };
    auto root = std::make_unique<TGrpUsrItem>();
    fill(*root, *tree.RootTreeItem);
    return root;
}
