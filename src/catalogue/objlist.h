#pragma once

#include <functional>

// The loaded catalogue. Until the catalogue model is in place it loads
// nothing; the session drives it through Load and Clear.
class TObjList {
public:
    using TNotifyPosition = std::function<void(int pos, int max)>;

    TNotifyPosition NotifyPosition;

    void Load();
    void Clear();
    int Count() const { return 0; }
};
