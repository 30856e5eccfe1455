#pragma once

#include "ui/widgets/mdi.h"

#include <memory>

class TWinData;

// The data window of one catalogue object: its table, and for a grouped
// object the group tree beside it.
class TMDIData : public TMDI {
    Q_OBJECT
public:
    TMDIData(QMdiArea *AOwner, TObj *AObj);
    ~TMDIData() override;

    TWinData *WinData() const { return m_winData.get(); }

private:
    std::unique_ptr<TWinData> m_winData;
};
