#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QToolBar>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QFrame;
class QToolBar;
class QToolButton;
class QWidget;

using TNotifyEvent = std::function<void()>;

// Role of a tool bar button.
enum class TBtnType { Add, Edit, Del, Reopen, Close, Save, Other };
// Role of a button of the bottom strip of a dialog.
enum class TButtonType { None, Ok, Cancel };

class TWinToolBar;

// A text button of a window's tool bar.
class TWinToolBtn {
public:
    explicit TWinToolBtn(TWinToolBar *AWinToolBar);

    QToolButton *Btn = nullptr;
    TBtnType BtnType = TBtnType::Other;
    // Once set, writes to Enabled are ignored.
    bool AlwaysDisable = false;

    bool Enabled() const;
    void SetEnabled(bool AValue);
    bool Visible() const;
    void SetVisible(bool AValue);

private:
    QAction *m_action = nullptr;
};

// The strip of text buttons at the top of a table window or group tree.
class TWinToolBar {
public:
    TWinToolBar(QWidget *AOwner, QWidget *AParent);
    ~TWinToolBar();
    TWinToolBar(const TWinToolBar &) = delete;
    TWinToolBar &operator=(const TWinToolBar &) = delete;

    QToolBar *ToolBar = nullptr;

    TWinToolBtn *AddBtn(TBtnType ABtnType, const QString &ACapt, TNotifyEvent AOnClick);
    TWinToolBtn *GetByBtnType(TBtnType ABtnType) const;
    int Count() const { return int(m_items.size()); }
    TWinToolBtn *operator[](int AIndex) const { return m_items[size_t(AIndex)].get(); }

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool AValue);

private:
    std::vector<std::unique_ptr<TWinToolBtn>> m_items;
    bool m_enabled = true;
    QPointer<QToolBar> m_alive;
};

// A button of the bottom strip. Its handler runs guarded; when the handler
// finishes, an "ОК" or "Отмена" button closes its dialog with its result,
// and when it raises, the dialog stays open (the error box shows the error,
// a silent abort shows nothing).
class TWinBotBtn : public QPushButton {
    Q_OBJECT
public:
    TWinBotBtn(const QString &ACaption, QWidget *AParent);

    TButtonType ButtonType = TButtonType::None;
    TNotifyEvent OnClick;

    // Presses the button as a click does; returns whether its handler
    // finished.
    bool Press();
};

// The strip along the bottom edge of a dialog holding "ОК" and "Отмена".
class TWinBotBtns {
public:
    TWinBotBtns(QWidget *AOwner, QWidget *AParent);

    QFrame *Panel = nullptr;
    QWidget *Owner = nullptr;

    TWinBotBtn *AddButton(const QString &ACaption, TButtonType AButtonType, TNotifyEvent AOnClick);
    void AddOkCancelBtns(TNotifyEvent AOkNotifyEvent, TNotifyEvent ACancelNotifyEvent);
    TWinBotBtn *GetButton(TButtonType AButtonType) const;
    int Count() const { return int(m_items.size()); }
    TWinBotBtn *operator[](int AIndex) const { return m_items[size_t(AIndex)]; }

    int Height() const;
    void SetShowLine(bool AValue);

    // Keeps the buttons at their distance from the right edge.
    void Relayout();

private:
    std::vector<TWinBotBtn *> m_items;  // owned by the panel
};
