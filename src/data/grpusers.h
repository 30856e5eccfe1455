#pragma once

#include "db/variant.h"

#include <QString>

#include <memory>
#include <vector>

// A user group with its sub-groups and its users, or one user, as stored.
struct TGrpUsrItem {
    bool User = false;
    Variant Id = Variant::null();  // USRGRP_ID or USR_ID
    QString Name;
    std::vector<TGrpUsrItem> Children;  // sub-groups first, then users
};

// The tree of user groups with each group's users; null when there are no
// groups. Refuses groups that do not form one tree.
std::unique_ptr<TGrpUsrItem> LoadGrpUsrTree();
