#pragma once

// Saving and deleting links from the configurator's links tab: a new link
// brings its link field in the child object, the column, the link row, the
// foreign key and, when asked, the trigger that deletes the child rows
// with their parent; a saved link switches that trigger on and off.

class TAtrDep;
class TObjLink;

// Saves the link record AAtr (new or changed): every check first, then one
// write transaction; the catalogue in memory follows after the commit
// (nothing of it changes when the save fails, and AAtr is then as it was).
// A saved link keeps its child object, column and rule: they are refused
// when changed. Returns the catalogue link.
TObjLink *PostDep(TAtrDep &AAtr);
// Why ALink cannot be deleted (a system link outside developer mode, or
// what stands on its link field); raises ExceptionPos with the reason.
void CheckDeleteDep(const TObjLink &ALink);
// The whole delete: the link field goes, and with it its delete trigger,
// its column, its link row and the link in memory.
void DeleteDep(TObjLink *ALink);
