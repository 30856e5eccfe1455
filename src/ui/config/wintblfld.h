#pragma once

#include "ui/data/wintbl.h"

#include <functional>

class TFld;
class TObj;
class TWinCardFld;

// The configurator's table of the fields of one object. Its cards save
// fields with their columns; deleting a field drops its column.
class TWinTblFld : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    // The object whose fields are listed (from the parent id).
    TObj *ParentObj = nullptr;
    // ParentObj's field of the focused row; null when none.
    TFld *CurrentFld = nullptr;
    // The card open for adding or editing; null otherwise.
    TWinCardFld *ActiveCard = nullptr;
    // Run before a change that frees catalogue fields.
    std::function<void()> OnBeforeStructureChange;

    void SetParentId(const Variant &AValue) override;
    void FocusChanged() override;
    std::unique_ptr<TWinCard> CreateCard(bool ANew) override;
    bool ConfirmDelete() override;
    void DeleteRecord() override;
    void AfterDelete() override;
    bool DeleteChangesStructure() const override { return true; }
};
