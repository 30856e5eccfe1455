#pragma once

#include "db/variant.h"
#include "winconftree.h"

#include <memory>

class TCard;

// The control tree of one card: each control with its caption, its type
// and its field, tab sheets over the controls on them. Only shows; empty
// without a card.
class TWinCardConf : public TWinConfTree {
public:
    TWinCardConf(QWidget *AOwner, QWidget *AParent);
    ~TWinCardConf() override;

    Variant CardId() const { return m_cardId; }
    // Reads the card anew and shows it; null (or a card that is gone)
    // leaves the view empty.
    void SetCardId(const Variant &AValue);

    // The card shown, null when none.
    std::unique_ptr<TCard> Card;

private:
    void reload();

    Variant m_cardId = Variant::null();
};
