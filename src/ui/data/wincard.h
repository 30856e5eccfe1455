#pragma once

#include "db/variant.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QSplitter;
class QWidget;
class TCard;
class TObj;
class TObjLink;
class TWinAtr;
class TWinBotBtns;
class TWinDetBook;

using TCardChange = std::function<void(int AId, bool ANew)>;

// The form of one record: controls from its card layout, detail tabs below,
// "ОК" / "Отмена" at the bottom; saving in one write transaction.
class TWinCard {
public:
    TWinCard(QWidget *AOwner, QWidget *AParentPosition, QWidget *AParent);
    virtual ~TWinCard();
    TWinCard(const TWinCard &) = delete;
    TWinCard &operator=(const TWinCard &) = delete;

    void InitById(int ACardId);
    void InitBySId(TObj *AObj, const QString &ACardSId);
    void InitByUser(TObj *AObj, int AUserId);
    int RecId() const;
    void SetRecId(int AId);
    virtual void InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId);
    int ShowModalCard();
    void SetFormCapt(const QString &ACapt);
    // A card for reading only: its controls and its detail tabs change
    // nothing and "ОК" saves nothing (a card opened from a read-only tab).
    void SetReadOnly(bool AValue);
    // Nothing of the record may be changed here (forced, or no right to
    // edit it); its detail tabs are read-only too.
    bool ReadOnly() const;

    virtual void PostCard();
    // "ОК" saves nothing here: the card is part of another window, or set
    // not to post, or for reading only, or of no object.
    bool PostsNothing() const;
    virtual void CreateWinAtr();
    virtual void CreateWinDetBook();
    void CancelClick();

    QWidget *ParentPosition = nullptr;
    std::unique_ptr<TWinBotBtns> WinBotBtns;
    QSplitter *Sp = nullptr;
    QWidget *Owner = nullptr;
    QWidget *DetPanel = nullptr;
    Variant UserId;
    QDialog *Form = nullptr;
    QWidget *AtrPanel = nullptr;
    QWidget *Parent = nullptr;
    std::unique_ptr<TCard> Card;
    std::unique_ptr<TWinAtr> WinAtr;
    std::unique_ptr<TWinDetBook> WinDetBook;
    bool NoPost = false;
    TCardChange OnCardChange;

protected:
    // After a save: the record is no longer new, and the table is told.
    void CardPosted();

private:
    QPointer<QWidget> m_formAlive;
    void BuildForm();
    void NewDetail();
    void DetailChanged();
};

// Asks for one line of text through the stored card "EditStr"; true and the
// new text on OK, false and the text untouched otherwise.
bool InputStrByCard(const QString &ACapt, QString &AText, QWidget *AOwner, QWidget *AParentPosition);
