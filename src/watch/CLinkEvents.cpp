/*
 * Lists the stored link events of the last kDays days, for all devices or for the one chosen in
 * the combo box. reload() is the one place that fills the table: a new choice, showDevice() and a
 * notice from the link watch all end there, and it reads the store anew. Without a watch in the
 * context the window still works, reading and writing the notifications setting through its own
 * RateStore.
 */
#include "watch/CLinkEvents.h"

#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "watch/LinkWatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

CLinkEvents::CLinkEvents(AppContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx),
      m_store(ctx.folder.path(QString::fromLatin1(RateStore::kFileName))),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("linkEventsWindow"));
    setWindowTitle(QStringLiteral("Link events"));
    // Closing deletes the window, so openFor() finds none afterwards and makes a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    buildControls();
    // Listeners run in the thread that judged the pass, so the reload is queued to the window's
    // own thread. The events handed over are not used: the watch stores a pass before it calls its
    // listeners, and reload() reads the store.
    if (m_ctx.watch)
        m_listener = m_ctx.watch->addListener([this](const std::vector<LinkEvent>&) {
            QMetaObject::invokeMethod(
                this, [this] { reload(); }, Qt::QueuedConnection);
        });
    resize(820, 420);
}

CLinkEvents::~CLinkEvents()
{
    // The listener captures this, so it must be removed before the window goes. Removal waits for
    // a round of listener calls running in another thread.
    if (m_ctx.watch)
        m_ctx.watch->removeListener(m_listener);
}

CLinkEvents* CLinkEvents::openFor(AppContext& ctx, const QByteArray& mac, QWidget* from)
{
    QWidget* top = from ? from->window() : nullptr;
    // Only direct children are searched, so each top-level window has its own events window.
    // Without a from widget there is no parent to search and a new window is made.
    auto* w = top ? top->findChild<CLinkEvents*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!w)
        w = new CLinkEvents(ctx, top);
    w->showDevice(mac);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void CLinkEvents::buildControls()
{
    m_deviceCombo = new QComboBox(this);
    m_deviceCombo->setObjectName(QStringLiteral("deviceFilterCombo"));
    m_deviceCombo->setAccessibleName(QStringLiteral("Device"));
    m_deviceCombo->setToolTip(QStringLiteral("Show the events of one device, or of all"));
    auto* label = new QLabel(QStringLiteral("&Device:"), this);
    label->setBuddy(m_deviceCombo);

    m_notifications = new QCheckBox(QStringLiteral("Desktop &notifications"), this);
    m_notifications->setObjectName(QStringLiteral("notificationsCheckBox"));
    m_notifications->setToolTip(
        QStringLiteral("A desktop notification for every discovery pass that raises events"));
    const WatchSettings settings =
        m_ctx.watch ? m_ctx.watch->settings() : WatchSettings::fromStore(m_store.watchSettings());
    // Set before toggled is connected below, so that showing the stored value does not write it
    // back.
    m_notifications->setChecked(settings.notifications);

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_deviceCombo, 1);
    top->addSpacing(12);
    top->addWidget(m_notifications);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("eventList"));
    m_list->setAccessibleName(QStringLiteral("Link events"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Device"), QStringLiteral("MAC Address"),
                             QStringLiteral("Event"), QStringLiteral("Figures")});
    m_list->header()->setStretchLastSection(true);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("eventStatusLabel"));
    m_status->setWordWrap(true);

    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(m_list, 1);
    page->addWidget(m_status);

    connect(m_deviceCombo, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(m_notifications, &QCheckBox::toggled, this, &CLinkEvents::onNotificationsToggled);
}

void CLinkEvents::onNotificationsToggled(bool on)
{
    QString error;
    // The watch's own setter comes first because it also updates the settings the watch holds in
    // memory.
    const bool stored =
        m_ctx.watch ? m_ctx.watch->setNotifications(on, &error)
                    : m_store
                          .setWatchSetting(m_clock(), QString::fromLatin1(WatchSettings::kNotificationsKey),
                                           on ? 1 : 0)
                          .stored();
    if (!stored) {
        // The box returns to its former state. Unblocked, that change would emit toggled and start
        // a second attempt to store.
        const QSignalBlocker block(m_notifications);
        m_notifications->setChecked(!on);
        m_status->setText(QStringLiteral("The setting could not be stored: %1").arg(error));
    }
}

void CLinkEvents::fillDevices()
{
    // Every device with events, and every device of the history, by name.
    const qint64 now = m_clock();
    const std::vector<LinkEvent> all = m_store.events({}, now - qint64(kDays) * 24 * 3600, now).events;
    std::set<QByteArray> macs;
    // An event without a MAC gets no entry of its own: its data would be the same as that of "All
    // devices". It still shows there.
    for (const LinkEvent& e : all)
        if (!e.mac.isEmpty())
            macs.insert(e.mac);
    const DeviceHistory& h = m_ctx.history;
    for (int i = 0; i < h.DeviceCount(); ++i)
        macs.insert(h.mac(i).toLatin1());
    // The choice is read before clear() drops it. Signals stay blocked because clearing and
    // refilling move the current index, and each move would reload the list. If the old choice is
    // no longer listed, findData() gives -1 and max() makes that 0, "All devices".
    const QByteArray current = device();
    const QSignalBlocker block(m_deviceCombo);
    m_deviceCombo->clear();
    m_deviceCombo->addItem(QStringLiteral("All devices"), QByteArray());
    for (const QByteArray& mac : macs) {
        const int i = h.FindDevice(mac);
        const QString text = i < 0 ? QString::fromLatin1(mac)
                                   : QStringLiteral("%1 (%2)").arg(h.name(i), QString::fromLatin1(mac));
        m_deviceCombo->addItem(text, mac);
    }
    m_deviceCombo->setCurrentIndex(std::max(0, m_deviceCombo->findData(current)));
}

QByteArray CLinkEvents::device() const
{
    return m_deviceCombo->currentData().toByteArray();
}

void CLinkEvents::showDevice(const QByteArray& mac)
{
    fillDevices();
    {
        // Blocked so that the list loads once, through the call below, which also covers the case
        // where the index does not change. An empty or unlisted mac lands on entry 0.
        const QSignalBlocker block(m_deviceCombo);
        m_deviceCombo->setCurrentIndex(std::max(0, m_deviceCombo->findData(mac)));
    }
    reload();
}

void CLinkEvents::reload()
{
    const qint64 now = m_clock();
    m_read = m_store.events(device(), now - qint64(kDays) * 24 * 3600, now);
    // Reversed in place, so shown() has the same order as the rows.
    std::reverse(m_read.events.begin(), m_read.events.end());
    m_list->clear();
    for (const LinkEvent& e : m_read.events) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QDateTime::fromSecsSinceEpoch(e.time).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        item->setText(1, e.name);
        item->setText(2, QString::fromLatin1(e.mac));
        item->setText(3, LinkEvent::title(e.kind));
        item->setText(4, e.figures());
    }
    // The last column is left out because it stretches to fill the width.
    for (int c = 0; c < m_list->columnCount() - 1; ++c)
        m_list->resizeColumnToContents(c);
    // The error is tested first: a failed read can leave the events empty too, and must not be
    // shown as a quiet month.
    if (!m_read.error.isEmpty())
        m_status->setText(QStringLiteral("The link events could not be read: %1").arg(m_read.error));
    else if (m_read.events.empty())
        m_status->setText(QString::fromLatin1(kEmptyText));
    else
        m_status->setText(
            QStringLiteral("%1 events in the last %2 days.").arg(m_read.events.size()).arg(kDays));
}
