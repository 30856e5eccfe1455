#pragma once

#include "db/exceptionpos.h"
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
    TAcc ReadAcc = aNone;             // the level as it was read; aNone: not compared on save
    QString Capt;                     // the group's or user's name in messages

    bool Stored() const { return Acc != aNone && Acc != aNoAcc && Acc != aAsGroup; }
};

// The keys that a save of one user's rights left in the database.
struct TUsrObjAccKeys {
    Variant UOAId = Variant::null();
    std::vector<Variant> RecIds;  // per changed detail right; null where no row is left
};

// A right that another administrator saved while this one held the rights
// open: a field of the access record, or one of the changed detail rights.
struct TAccChange {
    QString Field;                       // the access record's field; empty for a detail right
    int Det = -1;                        // the detail right's place among the changed ones
    Variant Now;                         // a flag's value now
    TAcc NowAcc = aNone;                 // a level's value now (of the field or the detail right)
    Variant NowRecId = Variant::null();  // the detail right's row now, null when none
};

class EAccChangedSinceRead : public ExceptionPos {
public:
    EAccChangedSinceRead(const QString &AMsg, std::vector<TAccChange> AChanges)
        : ExceptionPos(AMsg), Changes(std::move(AChanges))
    {}
    std::vector<TAccChange> Changes;
};

// The detail rights stored under the UOA row AUOAId, groups first.
std::vector<TDetAcc> LoadDetAcc(const Variant &AUOAId);

// Writes the access record and the changed detail rights in one write
// transaction, rolled back on any failure. Nothing in memory is changed
// here: the caller takes the returned keys once this has returned, so that
// a failed save leaves its memory as it was and a retry does the same work.
// The rows the save builds on are read again under a lock first (the
// user's row while he has no access record yet), so two administrators
// never add the same right twice. With AREAD (the access record as it was
// read) the fields of AUOA that differ from it, and the detail rights with
// a ReadAcc, are compared with the database: any another administrator has
// changed since stops the save with EAccChangedSinceRead before anything is
// written. Only the fields that differ from AREAD are written then.
TUsrObjAccKeys SaveUsrObjAcc(const TUOA &AUOA, const std::vector<TDetAcc> &AChanged, const TUOA *ARead = nullptr);
