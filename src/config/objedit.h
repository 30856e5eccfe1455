#pragma once

// Saving and deleting catalogue objects, with the schema following: a new
// object's table and key; a hierarchy's group object, group table, group
// link field, foreign key and root group; dropping them again.

class TAtrObj;
class TObj;

// Saves the object record AAtr (new or changed): every check first, then
// one write transaction for the rows and the schema statements; the
// catalogue in memory follows after the commit (nothing of it changes when
// the save fails, and AAtr is then as it was before). Returns the object.
TObj *PostObj(TAtrObj &AAtr);

// Completes a hierarchical object in a write transaction of its own (the
// group table of a new hierarchy exists only after the first commit): the
// root group "Корень" with key 1 when the group table is empty, and every
// row without a group put into it. Nothing happens for other objects.
// Saving the object runs it again, so a failed first run is completed by
// the next save; a data window completes a hierarchy without a root too.
void CompleteHierarchy(TObj &AObj);
// True when AObj is hierarchical and its root group is missing.
bool HierarchyIncomplete(TObj &AObj);

// Why AObj cannot be deleted (system object outside developer mode, a
// group object, something outside it that stands on it); raises
// ExceptionPos with the reason.
void CheckDeleteObj(const TObj &AObj);
// The schema statements of a delete, in the caller's write transaction,
// before the OBJ row goes: its table, and its group table and group object.
void DeleteObjStatements(const TObj &AObj);
// After the commit: the object, its group object and its links leave the
// catalogue in memory. AObj is freed.
void ForgetObj(TObj *AObj);
// The whole delete: checks, one transaction (statements and the OBJ row),
// then memory.
void DeleteObj(TObj *AObj);
