#pragma once

#include "db/variant.h"

#include <QPointer>
#include <QSize>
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
class TPrintDoc;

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
    // The card whose form AForm is; null for any other widget. Lets what
    // holds only the dialog (a modal hook) reach the card's controls.
    static TWinCard *OfForm(const QWidget *AForm);
    void SetFormCapt(const QString &ACapt);
    // Draws the caption of a card shown inside another window as active or
    // inactive, leaving the focus where it is (a window of its own has its
    // caption drawn by the window manager).
    void SetActiveForm(bool AValue);
    bool ActiveForm() const { return m_active; }

    // The card's client sizes: the whole form, the fields' area and the
    // detail tabs' area (0 without details). The fields' area keeps its
    // height when the window is resized; the detail tabs take the rest.
    int Width() const { return m_width; }
    int Height() const;
    int HeightAtr() const { return m_heightAtr; }
    int HeightDet() const { return Sp ? m_heightDet : 0; }
    void SetWidth(int AValue);
    void SetHeight(int AValue);
    void SetHeightAtr(int AValue);
    void SetHeightDet(int AValue);
    // The size the fields' controls need: their lower right corner and a
    // margin. The card is never made smaller.
    QSize ControlsExtent() const;
    // A card for reading only: its controls and its detail tabs change
    // nothing and "ОК" saves nothing (a card opened from a read-only tab).
    void SetReadOnly(bool AValue);
    // Nothing of the record may be changed here (forced, or no right to
    // edit it); its detail tabs are read-only too.
    bool ReadOnly() const;

    virtual void PostCard();
    // PostCard, with the user's choice when another user changed the same
    // fields since the card read them.
    void PostCardOverOthers();
    // "ОК" saves nothing here: the card is part of another window, or set
    // not to post, or for reading only, or of no object.
    bool PostsNothing() const;
    virtual void CreateWinAtr();
    virtual void CreateWinDetBook();
    // "Отмена": asks before dropping changed fields; after the tabs saved
    // details, says that those stay saved.
    void CancelClick();
    // What the detail tabs have saved so far, as "Отмена" tells it; empty
    // when they saved nothing.
    QString SavedByTabsText() const;

    // The card as a document: its fields (caption: value, as shown), then
    // the table of each detail tab under the tab's caption, every row of
    // it; false when the user stopped the reading.
    bool MakePrintDoc(TPrintDoc &ADoc);
    // Writes the document to a PDF file; false when stopped (no file then).
    bool PrintToPdf(const QString &APath);
    // "Печать…" (Ctrl+P): the print preview; "Экспорт в PDF…": a file.
    void BtnPrintClick();
    void BtnPdfClick();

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
    class QLabel *m_captionBar = nullptr;
    bool m_active = false;
    // Saved while the card is open, through its detail tabs: the new record
    // (before its first detail) and the details themselves.
    bool m_postedForDetails = false;
    bool m_detailsSaved = false;
    int m_width = 0, m_heightAtr = 0, m_heightDet = 0;
    void BuildForm();
    void addPrintButton();
    // Gives the form and its panels the sizes held.
    void applySizes();
    // A window of its own resized by its user: kept on the grid.
    void formResized();
    void splitterMoved(int APos);
    int fixedHeight() const;
    void NewDetail();
    void DetailChanged();
};

// Asks for one line of text through the stored card "EditStr"; true and the
// new text on OK, false and the text untouched otherwise.
bool InputStrByCard(const QString &ACapt, QString &AText, QWidget *AOwner, QWidget *AParentPosition);
