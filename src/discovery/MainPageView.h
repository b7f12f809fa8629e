#pragma once
// What discovery drives on the Main page: its list update, labels and buttons. The page
// implements it; discovery's rules are tested against a plain implementation.

#include <QString>

class MainPageView
{
public:
    virtual ~MainPageView() = default;

    virtual bool isPageVisible() const = 0;
    // Brings rows, labels, the mode option and the device history up to date from AppState.
    virtual bool refreshList() = 0;
    // Deletes every row, last first, pausing pauseMs after each while the window stays painted.
    virtual void deleteAllRows(int pauseMs) = 0;
    virtual void redrawList() = 0;
    virtual void setStatusLabel(const QString& text) = 0;
    virtual void setNetworkLabel(const QString& text) = 0;
    virtual void enableCommandButtons(bool enabled) = 0;
    // Timer 4: initial settings for every device new to the history.
    virtual void sendInitialSettings() = 0;
    // Posted at the end of each successful pass while notices are not suppressed.
    virtual void upgradeNotice() = 0;
};
