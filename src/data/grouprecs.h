#pragma once

#include "db/variant.h"

class TObj;
class TTreeItem;

// The records of an object filed into the groups of its tree (the groups
// are the object its tree link points to). Refuse an object without one.

// Files every record of AObj that lies in the group AGroup, or in any group
// below it, into the root group. Runs inside the caller's write
// transaction: the delete of those groups, before they go.
void MoveGroupRecordsToRoot(TObj *AObj, const TTreeItem *AGroup);

// The group the record ARecId of AObj is filed in; 0 when there is no such
// record or it is in no group.
int GroupOfRecord(TObj *AObj, const Variant &ARecId);

// Files the record ARecId of AObj into the group AGrpId, in a write
// transaction of its own. The caller checks the rights to the record and to
// the tree first.
void MoveRecordToGroup(TObj *AObj, int ARecId, int AGrpId);
