/*
 * Lists the catalogue's load problems, one tree row per problem, with its kind, element, table
 * row, error and the parts left out. m_problems and m_repaired run parallel to the top-level rows,
 * and SetProblems rebuilds all three together. From a row the user can open its object through
 * OnOpen or delete its broken rows after confirming. Deleting marks the row repaired and greys it
 * until OnReload supplies a fresh list.
 */
#include "wincatproblems.h"

#include "config/catrepair.h"
#include "db/tdb.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TWinCatProblems::TWinCatProblems(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("WinCatProblems"));
    // A page beside the objects: it takes the width they leave and never
    // widens them.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label sits on top, the tree takes the spare height with stretch 1, and a stretch keeps
    // the reload button apart from the other two.
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lbInfo = new QLabel(this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);
    lay->addWidget(lbInfo);
    tvProblems = new QTreeWidget(this);
    tvProblems->setObjectName(QStringLiteral("tvProblems"));
    tvProblems->setRootIsDecorated(false);
    tvProblems->setHeaderLabels({QStringLiteral("Вид"), QStringLiteral("Элемент"), QStringLiteral("Строка"),
                                 QStringLiteral("Ошибка"), QStringLiteral("Недоступно")});
    lay->addWidget(tvProblems, 1);
    auto *buttons = new QHBoxLayout;
    btOpen = new QPushButton(QStringLiteral("&Перейти к объекту"), this);
    btOpen->setObjectName(QStringLiteral("btOpen"));
    btDelete = new QPushButton(QStringLiteral("&Удалить неисправные строки..."), this);
    btDelete->setObjectName(QStringLiteral("btDelete"));
    btReload = new QPushButton(QStringLiteral("Пере&загрузить каталог"), this);
    btReload->setObjectName(QStringLiteral("btReload"));
    buttons->addWidget(btOpen);
    buttons->addWidget(btDelete);
    buttons->addStretch(1);
    buttons->addWidget(btReload);
    lay->addLayout(buttons);

    GuardConnect(btOpen, &QPushButton::clicked, this, [this] { OpenClick(); });
    GuardConnect(btDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    GuardConnect(btReload, &QPushButton::clicked, this, [this] { ReloadClick(); });
    connect(tvProblems, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
    // A double-click opens the object just like the Open button.
    GuardConnect(tvProblems, &QTreeWidget::itemDoubleClicked, this, [this] { OpenClick(); });
    // Starting with an empty list shows the fully-loaded text and leaves both action buttons
    // disabled.
    SetProblems({});
}

void TWinCatProblems::SetProblems(const TLoadProblems &AProblems)
{
    m_problems = AProblems;
    // There is one flag per problem, indexed by tree row and all false, so a new list drops
    // earlier deletion marks.
    m_repaired.assign(m_problems.size(), false);
    tvProblems->clear();
    for (const TLoadProblem &p : m_problems) {
        auto *item = new QTreeWidgetItem(tvProblems);
        item->setText(0, p.Kind);
        item->setText(1, p.Item);
        // The row column stays blank when the problem has no table.
        item->setText(2, p.Table.isEmpty() ? QString() : QStringLiteral("%1, код %2").arg(p.Table).arg(p.RowId));
        item->setText(3, p.Text);
        item->setText(4, p.LeftOut.join(QStringLiteral(", ")));
        item->setToolTip(3, p.Text);
        // The column joins the left-out parts with commas, and the tooltip puts each part on its
        // own line.
        item->setToolTip(4, p.LeftOut.join(QLatin1Char('\n')));
    }
    lbInfo->setText(m_problems.empty()
                        ? QStringLiteral("Каталог загружен полностью: неисправных строк нет.")
                        : QStringLiteral("Часть каталога не загружена: %1. Исправьте элемент в его редакторе или "
                                         "удалите неисправные строки, затем перезагрузите каталог.")
                              .arg(m_problems.size()));
    // Focusing the first row enables its buttons, and an empty list leaves no current item.
    if (!m_problems.empty())
        Focus(0);
    updateButtons();
}

const TLoadProblem *TWinCatProblems::Focused() const
{
    const int row = tvProblems->indexOfTopLevelItem(tvProblems->currentItem());
    // With no current item the row is -1, which gives null.
    return row >= 0 && row < int(m_problems.size()) ? &m_problems[size_t(row)] : nullptr;
}

void TWinCatProblems::Focus(int ARow) { tvProblems->setCurrentItem(tvProblems->topLevelItem(ARow)); }

void TWinCatProblems::updateButtons()
{
    const TLoadProblem *p = Focused();
    const int row = tvProblems->indexOfTopLevelItem(tvProblems->currentItem());
    btOpen->setEnabled(p && p->ObjId > 0);
    // A null p stops the check before m_repaired is indexed, so row -1 is never used.
    btDelete->setEnabled(p && !m_repaired[size_t(row)] && CanDeleteBrokenRows(*p));
}

void TWinCatProblems::OpenClick()
{
    const TLoadProblem *p = Focused();
    // A double-click reaches here even on a row without an object, hence the error instead of a
    // disabled button.
    if (!p || p->ObjId <= 0)
        RaiseExceptionPos(QStringLiteral("У этой ошибки нет объекта, к которому можно перейти."));
    if (OnOpen)
        OnOpen(p->ObjId, p->FldId);
}

void TWinCatProblems::DeleteClick()
{
    const TLoadProblem *p = Focused();
    const int row = tvProblems->indexOfTopLevelItem(tvProblems->currentItem());
    if (!p || m_repaired[size_t(row)] || !CanDeleteBrokenRows(*p))
        RaiseExceptionPos(QStringLiteral("Эту ошибку исправляют в редакторе элемента, а не удалением строк."));
    // Any answer but Yes leaves the database untouched.
    if (ShowMsgDlg(BrokenRowsText(*p) + QStringLiteral("\n\nУдалить неисправные строки?"), QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No, btDelete)
        != QMessageBox::Yes)
        return;
    DeleteBrokenRows(*DB, *p);
    // The row is marked so its rows cannot be deleted twice. The list is not reloaded, so the row
    // stays and is greyed with the disabled text colour.
    m_repaired[size_t(row)] = true;
    QTreeWidgetItem *item = tvProblems->topLevelItem(row);
    item->setText(3, QStringLiteral("Строки удалены; перезагрузите каталог."));
    for (int c = 0; c < item->columnCount(); ++c)
        item->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
    updateButtons();
}

void TWinCatProblems::ReloadClick()
{
    // Reloading belongs to the owner, and without OnReload the button does nothing.
    if (OnReload)
        OnReload();
}
