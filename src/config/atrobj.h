#pragma once

#include "record/atr.h"

// The value template item of an object record: the template text, and the
// fields whose values fill its "%s" places, in order. The list's Modified
// says that the object's template rows must be written again.
class TAtrItemObjTempl : public TAtrItem {
public:
    TTemplFldList TemplFldList;
};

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
    // Loads the whole row, whatever the card shows: the save reads it; the
    // template's fields come from the catalogue object.
    void SetRecId(int AId) override;
    TAtrItem *CreateAtrItem(TFld *AFld) override;
    // Also true when the template's field list was edited.
    bool Modified() const override;

    // The value template item.
    TAtrItemObjTempl &TemplItem() const;
};
