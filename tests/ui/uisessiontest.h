#pragma once

#include "support/sessionfixture.h"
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

    std::unique_ptr<QWidget> host;
    QStringList errors;
};
