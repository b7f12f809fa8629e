#pragma once
// The Main page: every device of the network in one list, with Scan, Rename, Factory Reset,
// Firmware Upgrade and the powerline mode option. Discovery drives it through MainPageView.

#include "discovery/MainPageView.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class CNetworkMap;
class CSortListCtrl;
class CTransparentPicture;
class DiscoveryController;
class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
struct AppContext;

class CMain : public QWidget, public MainPageView
{
    Q_OBJECT

public:
    // Initialises the page: reference image check, the list, and the first discovery.
    explicit CMain(AppContext& ctx, QWidget* parent = nullptr);
    // Stamps the listed devices into the history while a local device is known, then frees them.
    ~CMain() override;

    DiscoveryController& discovery() { return *m_discovery; }
    CSortListCtrl* deviceList() const { return m_list; }
    // The powerline option shown; -1 until the first list update.
    int modeIndex() const { return m_modeIndex; }
    // How long Factory Reset waits for the device to restart (tests shorten it).
    void setRestartPauseMs(int ms) { m_restartPauseMs = ms; }

    // MainPageView
    bool isPageVisible() const override;
    bool refreshList() override;
    void deleteAllRows(int pauseMs) override;
    void redrawList() override;
    void setStatusLabel(const QString& text) override;
    void setNetworkLabel(const QString& text) override;
    void enableCommandButtons(bool enabled) override;
    void sendInitialSettings() override;
    void upgradeNotice() override;

    int FindRowByMac(QByteArrayView mac) const;
    // The MAC the row was made for; the cells can be edited, so they are not asked.
    QByteArray RowMac(int row) const;

    // Opens the "Network map" window, or raises it; it follows every list update.
    void openNetworkMap();
    CNetworkMap* networkMap() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void setUpList();
    void showModeIndex(int index);

    void onListItemClicked(int row);
    void onRename();
    void onListCellEdited(int row, int column);
    void onFactoryReset();
    void onApply();
    void onFirmwareUpgrade();
    void addLinkHistoryEntry();
    void openLinkHistory();
    void addLinkEventsEntry();
    void openLinkEvents();

    AppContext& m_ctx;
    std::unique_ptr<DiscoveryController> m_discovery;
    // Set while the page is destroyed: events the controller still dispatches then are ignored.
    bool m_closing = false;
    int m_modeIndex = -1;
    int m_restartPauseMs;

    // Holds the page's controls and layout, filling the page. A new label text or a list's scroll
    // bar re-lays this panel out; the window hears of it only when the page's size hints change,
    // since a page that tells the tab widget repaints the whole window.
    QWidget* m_panel = nullptr;
    QSize m_toldSizeHint;
    QSize m_toldMinimumSizeHint;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_networkLabel = nullptr;
    CSortListCtrl* m_list = nullptr;
    QPushButton* m_renameButton = nullptr;
    QPushButton* m_factoryResetButton = nullptr;
    QPushButton* m_firmwareUpgradeButton = nullptr;
    QPushButton* m_scanButton = nullptr;
    QPushButton* m_configureButton = nullptr;
    QPushButton* m_detectionButton = nullptr;
    QPushButton* m_applyButton = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    CTransparentPicture* m_wordmark = nullptr;
    QPointer<CNetworkMap> m_networkMap;
};
