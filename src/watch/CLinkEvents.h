#pragma once
// The Link events window: what the link watch noticed lately, newest first, for every device or
// one, and the switch for its desktop notifications.

#include "rates/RateStore.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QTreeWidget;
struct AppContext;

class CLinkEvents : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>; // seconds since the epoch, UTC
    static constexpr int kDays = 30;       // how far back the window lists
    static constexpr char kEmptyText[] = "No link events in the last 30 days.";

    explicit CLinkEvents(AppContext& ctx, QWidget* parent = nullptr);
    ~CLinkEvents() override;

    // The window of this page's top-level window, made on first use; an empty mac shows all.
    static CLinkEvents* openFor(AppContext& ctx, const QByteArray& mac, QWidget* from);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void showDevice(const QByteArray& mac);
    QByteArray device() const;
    void reload();
    const std::vector<LinkEvent>& shown() const { return m_read.events; }

private:
    void buildControls();
    void fillDevices();
    void onNotificationsToggled(bool on);

    AppContext& m_ctx;
    RateStore m_store;
    Clock m_clock;
    RateStore::EventRead m_read;
    int m_listener = 0;

    QComboBox* m_deviceCombo = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_notifications = nullptr;
};
