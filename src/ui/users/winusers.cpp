/*
 * Shows the user groups as a tree with their users under them and runs the tool bar's
 * administration actions on the selected user through a TUsers instance. Reload has Users load its
 * rows, and fill rebuilds the tree from the group tree plus those rows while collecting m_groups
 * for the dialogs' group lists. Each action reads the selected user's id and makes its change,
 * either in a TUserDlg's OnSave or directly. It then refills the tree, reselects the user and
 * writes a message into lbInfo. updateActions keeps the per-user actions enabled and checked to
 * match the current item.
 */
#include "winusers.h"

#include "data/grpusers.h"
#include "db/tdb.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"
#include "userdlg.h"
#include "users/users.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {
// Each item carries its id in kIdRole and, in kUserRole, whether it is a user; groups and users
// store their ids in the same role, so the flag tells them apart.
constexpr int kIdRole = Qt::UserRole;
constexpr int kUserRole = Qt::UserRole + 1;  // true on a user's item

// Flag columns show "да" for true and stay empty for false.
QString yes(bool AValue) { return AValue ? QStringLiteral("да") : QString(); }
}  // namespace

TMDIUsers::TMDIUsers(QMdiArea *AOwner) : TMDI(AOwner), Users(std::make_unique<TUsers>(*DB))
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("WinUsers"));
    auto *lay = new QVBoxLayout(content);
    lay->setContentsMargins(0, 0, 0, 0);
    m_form->setWidget(content);
    m_form->setWindowTitle(QStringLiteral("Пользователи"));
    DefaultSize = QSize(1000, 460);

    tb = new QToolBar(content);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setToolButtonStyle(Qt::ToolButtonTextOnly);
    lay->addWidget(tb);
    // Creates a tool bar action with an optional key. The key works only while the focus is inside
    // this window's content, and the tooltip shows the key in the platform's notation.
    auto action = [&](const char *AName, const QString &ACaption, const QKeySequence &AKey,
                      void (TMDIUsers::*AClick)()) {
        QAction *a = tb->addAction(ACaption);
        a->setObjectName(QString::fromLatin1(AName));
        if (!AKey.isEmpty()) {
            a->setShortcut(AKey);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            a->setToolTip(ACaption + QStringLiteral(" (") + AKey.toString(QKeySequence::NativeText)
                          + QStringLiteral(")"));
        }
        // Adding the action to content as well keeps its key working even when the action is taken
        // off the tool bar, as is done with acRefresh below.
        content->addAction(a);
        GuardConnect(a, &QAction::triggered, this, AClick);
        return a;
    };
    acAdd = action("acAdd", QStringLiteral("Добавить"), QKeySequence(Qt::Key_Insert), &TMDIUsers::AddClick);
    acRename = action("acRename", QStringLiteral("Переименовать"), QKeySequence(Qt::Key_F2), &TMDIUsers::RenameClick);
    acMove = action("acMove", QStringLiteral("В группу…"), QKeySequence(Qt::CTRL | Qt::Key_G), &TMDIUsers::MoveClick);
    acPassword =
        action("acPassword", QStringLiteral("Пароль…"), QKeySequence(Qt::CTRL | Qt::Key_P), &TMDIUsers::PasswordClick);
    acMustChange =
        action("acMustChange", QStringLiteral("Сменить пароль"), QKeySequence(), &TMDIUsers::MustChangeClick);
    // The two checkable actions mirror the selected user's flags; updateActions sets their check
    // state.
    acMustChange->setCheckable(true);
    acMustChange->setToolTip(QStringLiteral("Сменить пароль при следующем входе"));
    acAdmin = action("acAdmin", QStringLiteral("Администратор"), QKeySequence(), &TMDIUsers::AdminClick);
    acAdmin->setCheckable(true);
    acBlock =
        action("acBlock", QStringLiteral("Заблокировать"), QKeySequence(Qt::CTRL | Qt::Key_B), &TMDIUsers::BlockClick);
    acDelete = action("acDelete", QStringLiteral("Удалить"), QKeySequence(Qt::Key_Delete), &TMDIUsers::DeleteClick);
    acRefresh = action("acRefresh", QStringLiteral("Обновить"), QKeySequence(Qt::Key_F5), &TMDIUsers::Reload);
    // F5 as in every table window; the bar keeps its room for the changes.
    tb->removeAction(acRefresh);

    tv = new QTreeWidget(content);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderLabels({QStringLiteral("Группа / пользователь"), QStringLiteral("Логин"),
                         QStringLiteral("Администратор"), QStringLiteral("Заблокирован"),
                         QStringLiteral("Сменить пароль при входе")});
    tv->setRootIsDecorated(true);
    tv->setUniformRowHeights(true);
    tv->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lay->addWidget(tv, 1);
    lbInfo = new QLabel(content);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);
    lbInfo->setContentsMargins(6, 2, 6, 4);
    lay->addWidget(lbInfo);
    // Any change of the current item re-evaluates which actions apply.
    connect(tv, &QTreeWidget::currentItemChanged, this, [this] { updateActions(); });
    // Activating a user, by double click or Enter, opens the rename dialog; activating a group
    // does nothing.
    connect(tv, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *AItem) {
        if (AItem && AItem->data(0, kUserRole).toBool())
            GuardCall([this] { RenameClick(); });
    });

    Reload();
    tv->setFocus();
}

TMDIUsers::~TMDIUsers() = default;

void TMDIUsers::Reload()
{
    // 0 when a group or nothing is selected; then no user is reselected and the current item fill
    // chose stays.
    const int keep = SelectedUserId();
    Users->Load();
    fill();
    if (keep)
        SelectUser(keep);
}

void TMDIUsers::fill()
{
    // Clearing drops the current item, so fill makes the first top-level item current unless an
    // item became current otherwise.
    tv->clear();
    m_groups.clear();
    const std::unique_ptr<TGrpUsrItem> root = LoadGrpUsrTree();
    std::set<int> placed;
    QFont bold = tv->font();
    bold.setBold(true);
    // Adds group g under parent: first its sub-groups, then the users whose GroupId equals the
    // group's id. User entries of the group tree itself are skipped, because the rows of Users
    // supply the users. m_groups gets the caption indented by four spaces per depth, so a group
    // two levels down is prefixed with eight spaces.
    std::function<void(const TGrpUsrItem &, QTreeWidgetItem *, int)> add = [&](const TGrpUsrItem &g,
                                                                               QTreeWidgetItem *parent, int depth) {
        auto *gi = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tv);
        const int gid = int(g.Id.toInt());
        gi->setText(0, g.Name);
        gi->setFont(0, bold);
        gi->setData(0, kIdRole, gid);
        gi->setData(0, kUserRole, false);
        m_groups.emplace_back(gid, QString(depth * 4, QLatin1Char(' ')) + g.Name);
        for (const TGrpUsrItem &c : g.Children)
            if (!c.User)
                add(c, gi, depth + 1);
        for (const TUserRow &u : Users->Rows()) {
            if (u.GroupId != gid)
                continue;
            auto *ui = new QTreeWidgetItem(gi);
            ui->setText(0, u.Name);
            ui->setText(1, u.Login);
            ui->setText(2, yes(u.Admin));
            ui->setText(3, yes(u.Blocked));
            ui->setText(4, yes(u.MustChange));
            ui->setData(0, kIdRole, u.Id);
            ui->setData(0, kUserRole, true);
            // A blocked user is greyed in all five columns with the palette's disabled text
            // colour.
            if (u.Blocked)
                for (int c = 0; c < 5; ++c)
                    ui->setForeground(c, tv->palette().color(QPalette::Disabled, QPalette::Text));
            placed.insert(u.Id);
        }
    };
    if (root)
        add(*root, nullptr, 0);
    tv->expandAll();
    // Column 0 stretches to fill the width, while the login and flag columns (1 to 4) fit their
    // content.
    for (int c = 1; c < 5; ++c)
        tv->resizeColumnToContents(c);
    if (!tv->currentItem() && tv->topLevelItemCount() > 0)
        tv->setCurrentItem(tv->topLevelItem(0));
    updateActions();
}

QTreeWidgetItem *TMDIUsers::UserItem(int AId) const
{
    for (QTreeWidgetItemIterator it(tv); *it; ++it)
        if ((*it)->data(0, kUserRole).toBool() && (*it)->data(0, kIdRole).toInt() == AId)
            return *it;
    return nullptr;
}

void TMDIUsers::SelectUser(int AId)
{
    if (QTreeWidgetItem *i = UserItem(AId))
        tv->setCurrentItem(i);
    updateActions();
}

int TMDIUsers::SelectedUserId() const
{
    const QTreeWidgetItem *i = tv ? tv->currentItem() : nullptr;
    return i && i->data(0, kUserRole).toBool() ? i->data(0, kIdRole).toInt() : 0;
}

int TMDIUsers::SelectedGroupId() const
{
    const QTreeWidgetItem *i = tv->currentItem();
    if (!i)
        return 0;
    // For a user the group is its parent item, and for a group item it is the group's own id; 0
    // when nothing is current.
    if (i->data(0, kUserRole).toBool())
        i = i->parent();
    return i ? i->data(0, kIdRole).toInt() : 0;
}

void TMDIUsers::updateActions()
{
    const TUserRow *u = Users->ById(SelectedUserId());
    // Every per-user action needs a selected user; Add and Refresh stay available when a group is
    // selected.
    for (QAction *a : {acRename, acMove, acBlock, acDelete, acPassword, acMustChange, acAdmin})
        a->setEnabled(u != nullptr);
    // The block action's caption names the opposite of the user's current state.
    acBlock->setText(u && u->Blocked ? QStringLiteral("Разблокировать") : QStringLiteral("Заблокировать"));
    acMustChange->setChecked(u && u->MustChange);
    acAdmin->setChecked(u && u->Admin);
}

void TMDIUsers::done(const QString &AText)
{
    // Resets any style set on the label earlier, so the message shows in the default look.
    lbInfo->setStyleSheet(QString());
    lbInfo->setText(AText);
}

void TMDIUsers::AddClick()
{
    TUserDlg dlg(TUserDlg::TKind::Add, m_form, DB->OnServer(), m_groups);
    // The new user starts in the group of the current item, or in the first group when that id is
    // 0 or not in the list.
    dlg.SetGroupId(SelectedGroupId());
    // id is set inside OnSave. The code after ExecModal runs only when a save returned, so by then
    // id holds the new user's id.
    int id = 0;
    dlg.OnSave = [&](TUserDlg &d) {
        TNewUser n;
        n.Login = d.Login();
        n.Name = d.Name();
        n.GroupId = d.GroupId();
        n.Admin = d.Admin();
        n.Password = d.Password();
        n.Repeat = d.Repeat();
        n.MustChange = d.MustChange();
        id = Users->Add(n);
    };
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    // fill rebuilds the tree from Users' current rows without calling Load.
    fill();
    SelectUser(id);
    done(QStringLiteral("Пользователь \"%1\" добавлен.").arg(Users->ById(id)->Name));
}

void TMDIUsers::RenameClick()
{
    const TUserRow *u = Users->ById(SelectedUserId());
    if (!u)
        return;
    // The id is copied so that the dialog's callback and the later lookups go by id rather than by
    // the row pointer u.
    const int id = u->Id;
    TUserDlg dlg(TUserDlg::TKind::Rename, m_form, DB->OnServer());
    // A Rename dialog always has the login and name fields, so they can be prefilled here.
    dlg.leLogin->setText(u->Login);
    dlg.leName->setText(u->Name);
    // Off a server the engine password fields are not created, and their getters pass empty
    // strings.
    dlg.OnSave = [&](TUserDlg &d) { Users->Rename(id, d.Login(), d.Name(), d.EnginePassword(), d.EngineRepeat()); };
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    fill();
    SelectUser(id);
    done(QStringLiteral("Пользователь переименован: \"%1\" (%2).").arg(Users->ById(id)->Name, Users->ById(id)->Login));
}

void TMDIUsers::MoveClick()
{
    const TUserRow *u = Users->ById(SelectedUserId());
    if (!u)
        return;
    const int id = u->Id;
    TUserDlg dlg(TUserDlg::TKind::Move, m_form, DB->OnServer(), m_groups);
    dlg.SetGroupId(u->GroupId);
    dlg.OnSave = [&](TUserDlg &d) { Users->Move(id, d.GroupId()); };
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    fill();
    SelectUser(id);
    done(QStringLiteral("Пользователь \"%1\" перенесён в группу \"%2\".")
             .arg(Users->ById(id)->Name, dlg.cbGroup->currentText().trimmed()));
}

void TMDIUsers::BlockClick()
{
    const TUserRow *u = Users->ById(SelectedUserId());
    if (!u)
        return;
    const int id = u->Id;
    // One action both blocks and unblocks: it flips the stored flag.
    const bool block = !u->Blocked;
    Users->SetBlocked(id, block);
    fill();
    SelectUser(id);
    done(block ? QStringLiteral("Пользователь \"%1\" заблокирован: войти в программу он не сможет.")
                     .arg(Users->ById(id)->Name)
               : QStringLiteral("Пользователь \"%1\" разблокирован.").arg(Users->ById(id)->Name));
}

void TMDIUsers::DeleteClick()
{
    const TUserRow *u = Users->ById(SelectedUserId());
    if (!u)
        return;
    const int id = u->Id;
    // The name is copied because the final message is written after the user is deleted and the
    // tree has been refilled without him.
    const QString name = u->Name;
    // Runs before any question is shown to the user.
    Users->CheckCanDelete(id);
    const std::vector<TOwnedRecords> owned = Users->OwnedRecords(id);
    // A user who still owns records is not deleted. The refusal text offers blocking instead, and
    // a user who is already blocked only gets a warning.
    if (!owned.empty()) {
        const QString text = TUsers::DeleteRefusal(name, owned);
        if (u->Blocked) {
            ShowMsgDlg(text + QStringLiteral(" Он уже заблокирован."), QMessageBox::Warning, QMessageBox::Ok, tv);
            return;
        }
        if (ShowMsgDlg(
                text + QStringLiteral("\n\nЗаблокировать пользователя?"), QMessageBox::Question,
                QMessageBox::Yes | QMessageBox::No, tv, QString(),
                {{QMessageBox::Yes, QStringLiteral("&Заблокировать")}, {QMessageBox::No, QStringLiteral("&Отмена")}})
            != QMessageBox::Yes)
            return;
        // BlockClick looks up the selected user again, which is still this user, and blocks him
        // because he is not blocked yet.
        BlockClick();
        return;
    }
    if (ShowMsgDlg(QStringLiteral("Удалить пользователя \"%1\" (%2)? Его права и настройки будут удалены.")
                       .arg(name, u->Login),
                   QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, tv)
        != QMessageBox::Yes)
        return;
    Users->Delete(id);
    fill();
    done(QStringLiteral("Пользователь \"%1\" удалён.").arg(name));
}

void TMDIUsers::PasswordClick()
{
    const TUserRow *u = Users->ById(SelectedUserId());
    if (!u)
        return;
    const int id = u->Id;
    TUserDlg dlg(TUserDlg::TKind::SetPassword, m_form, DB->OnServer());
    dlg.setWindowTitle(QStringLiteral("Пароль пользователя \"%1\"").arg(u->Name));
    // The check box starts at the user's current must-change flag, so pressing OK without touching
    // it keeps the flag.
    dlg.chMustChange->setChecked(u->MustChange);
    dlg.OnSave = [&](TUserDlg &d) { Users->SetPassword(id, d.Password(), d.Repeat(), d.MustChange()); };
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    fill();
    SelectUser(id);
    done(QStringLiteral("Пароль пользователя \"%1\" установлен.").arg(Users->ById(id)->Name));
}

void TMDIUsers::MustChangeClick()
{
    const TUserRow *u = Users->ById(SelectedUserId());
    // Triggering the checkable action has already flipped its check mark; updateActions sets it
    // back to the stored state when nothing is changed.
    if (!u) {
        updateActions();
        return;
    }
    const int id = u->Id;
    try {
        Users->SetMustChange(id, !u->MustChange);
    } catch (...) {
        updateActions();
        throw;
    }
    fill();
    SelectUser(id);
    // The message reads the flag back from Users after the refill.
    done(Users->ById(id)->MustChange
             ? QStringLiteral("Пользователь \"%1\" сменит пароль при следующем входе.").arg(Users->ById(id)->Name)
             : QStringLiteral("Смена пароля при входе для \"%1\" отменена.").arg(Users->ById(id)->Name));
}

void TMDIUsers::AdminClick()
{
    const TUserRow *u = Users->ById(SelectedUserId());
    if (!u) {
        updateActions();
        return;
    }
    const int id = u->Id;
    // The flag is flipped from the stored value, and the check mark is restored on failure, as in
    // MustChangeClick.
    try {
        Users->SetAdmin(id, !u->Admin);
    } catch (...) {
        updateActions();
        throw;
    }
    fill();
    SelectUser(id);
    done(Users->ById(id)->Admin ? QStringLiteral("\"%1\" теперь администратор.").arg(Users->ById(id)->Name)
                                : QStringLiteral("\"%1\" больше не администратор.").arg(Users->ById(id)->Name));
}
