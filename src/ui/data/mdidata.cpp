#include "mdidata.h"

#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "ui/data/windata.h"

#include <QVBoxLayout>

TMDIData::TMDIData(QMdiArea *AOwner, TObj *AObj) : TMDI(AOwner)
{
    auto *content = new QWidget;
    new QVBoxLayout(content);
    content->layout()->setContentsMargins(0, 0, 0, 0);
    m_form->setWidget(content);
    m_form->setWindowTitle(AObj->Capt2());
    m_winData = std::make_unique<TWinData>(content, content);
    m_winData->InitByUser(AObj, nullptr, DB->CurrentUserId, true);
    // Room for the group tree beside the table, each with its whole tool
    // bar.
    DefaultSize = QSize(m_winData->WinTreeGrp ? 1000 : 760, 420);
    m_winData->Open();
}

TMDIData::~TMDIData()
{
    // The table goes before the form that holds its controls.
    m_winData.reset();
}
