#pragma once

// Whether a catalogue that editors changed in memory equals what a fresh
// load of the same database gives.

#include <QStringList>

class TObjList;

// Every difference between AMemory (the catalogue as the editors left it)
// and ALoaded (a fresh TObjList::Load of the same database), one Russian
// line each naming the object, field or link; empty when they are equal.
// Compared: the set of objects by id; each object's stored values, its key
// field, its fields (every stored value; object, referenced object, link
// rule, sum link and summed field by id; the formula as text and node by
// node), its parent and child links (every stored value; parent object and
// child field by id) and its value template (field ids and paths). Virtual
// values (catalogue fields marked FLD_VIRT) are no stored values: the
// editors keep their working copies there.
QStringList CatalogueDifferences(const TObjList &AMemory, const TObjList &ALoaded);
