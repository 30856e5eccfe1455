#pragma once

#include "record/atr.h"

// The record of a catalogue field (a row of FLD) under edit, with the
// values that follow from each other: the type decides size, flags and
// what a link or a sum needs; the referenced object names the link.
class TAtrFld : public TAtr {
public:
    void AssignNewId() override;
    void AtrItemChanged(TAtrItem *AAtrItem) override;
    void CheckInsert() override;
    // Every flag false, not null.
    void SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId) override;
    using TAtr::SetDefaultValues;
    // Loads the row, then the values kept outside it: the formula, and for
    // a link field the referenced object and the delete rule.
    void SetRecId(int AId) override;

    TAtrItem *Item(const char *AField) const;
    TFldType FldType() const;
};

// The record of a link (a row of DEP) with the values of its child field.
class TAtrDep : public TAtr {
public:
    using TAtr::SetDefaultValues;
    void SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId) override;
    void SetRecId(int AId) override;

    TAtrItem *Item(const char *AField) const;
};
