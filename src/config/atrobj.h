#pragma once

#include "record/atr.h"

// The record of a catalogue object (a row of OBJ) under edit.
class TAtrObj : public TAtr {
public:
    // The key, and the table name: upper case, or "TBL" + the key when
    // none was typed.
    void AssignNewId() override;
    // Only reference books can be hierarchical.
    void AtrItemChanged(TAtrItem *AAtrItem) override;
    // Every flag false, not null.
    void SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId) override;
    using TAtr::SetDefaultValues;
    // Loads the whole row, whatever the card shows: the save reads it.
    void SetRecId(int AId) override;
};
