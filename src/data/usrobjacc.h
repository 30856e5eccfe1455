#pragma once

#include "db/refcodes.h"
#include "db/variant.h"

#include <vector>

class TUOA;

// A group's or a user's detail right under a UOA row: a UGA or a UUA row.
// A group's aNoAcc and a user's aAsGroup are stored as no row at all.
struct TDetAcc {
    bool User = false;             // a user (UUA) or a group (UGA)
    Variant Id = Variant::null();  // USR_ID or USRGRP_ID
    TAcc Acc = aNone;
    Variant RecId = Variant::null();  // key of the stored row, null when none

    bool Stored() const { return Acc != aNone && Acc != aNoAcc && Acc != aAsGroup; }
};

// The keys that a save of one user's rights left in the database.
struct TUsrObjAccKeys {
    Variant UOAId = Variant::null();
    std::vector<Variant> RecIds;  // per changed detail right; null where no row is left
};

// The detail rights stored under the UOA row AUOAId, groups first.
std::vector<TDetAcc> LoadDetAcc(const Variant &AUOAId);

// Writes the access record and the changed detail rights in one write
// transaction, rolled back on any failure. Nothing in memory is changed
// here: the caller takes the returned keys once this has returned, so that
// a failed save leaves its memory as it was and a retry does the same work.
TUsrObjAccKeys SaveUsrObjAcc(const TUOA &AUOA, const std::vector<TDetAcc> &AChanged);
