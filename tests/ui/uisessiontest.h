#pragma once

#include "catalogue/objlist.h"
#include "support/sessionfixture.h"
#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/winctrltree.h"
#include "ui/widgets/dialogs.h"

#include <QVBoxLayout>
#include <QWidget>

// A demo session logged in as the administrator, with a host widget for
// windows under test; error boxes are collected instead of shown.
class UiSessionTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        ActAs("admin");
        host = std::make_unique<QWidget>();
        new QVBoxLayout(host.get());
        host->resize(800, 400);
        UiHooks().ShowError = [this](const QString &text, QWidget *) { errors << text; };
    }
    void TearDown() override
    {
        UiHooks().ShowError = nullptr;
        SetModalHook(nullptr);
        SetMsgDlgHook(nullptr);
        FreeWindows();
        host.reset();
        DemoSessionTest::TearDown();
    }
    // Frees what the test built on the host, before the host goes.
    virtual void FreeWindows() {}

    // A new card of the object with the given table, on the host.
    std::unique_ptr<TWinCard> card(const char *table)
    {
        auto c = std::make_unique<TWinCard>(host.get(), host.get(), nullptr);
        c->InitByUser(db->ObjList->GetObjByTable(table), db->CurrentUserId);
        return c;
    }
    static TWinCtrlTree *ctrl(TWinCard &c, const char *field)
    {
        TWinCtrlTree *w = c.WinAtr->GetWinCtrlTreeByField(field);
        EXPECT_NE(w, nullptr) << field;
        return w;
    }

    std::unique_ptr<QWidget> host;
    QStringList errors;
};
