/*
 * Drives the main page: the device list, its command buttons, the mode options and the windows
 * opened from the list's context menu. A DiscoveryController made at construction is given the
 * page to work with; refreshList lets DeviceListRules update the rows through the ListRows adapter
 * and passes the links on to the network map if there is one. Button and list handlers take a
 * row's MAC, hand the work to DeviceCommands or a dialog, and post a full refresh where the result
 * asks for one. m_closing is set before the controller is destroyed, so handlers that test it do
 * nothing during shutdown.
 */
#include "main/CMain.h"

#include "bridge/Prompter.h"
#include "bridge/ToolRunner.h"
#include "controls/CSortListCtrl.h"
#include "controls/CTransparentPicture.h"
#include "controls/UiRow.h"
#include "discovery/DeviceListRules.h"
#include "discovery/DiscoveryController.h"
#include "discovery/InitialSettings.h"
#include "firmware/CFirmwareUpgradeDlg.h"
#include "firmware/ReferenceFirmware.h"
#include "firmware/UpgradePrompt.h"
#include "history/DeviceHistory.h"
#include "main/DeviceCommands.h"
#include "map/CNetworkMap.h"
#include "rates/CLinkHistory.h"
#include "rates/LinkSnapshots.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "watch/CLinkEvents.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// The list widget as the list rules see it. Rows are found through a MAC index made once per
// use instead of a walk over every row per device.
class ListRows : public DeviceRows
{
public:
    explicit ListRows(CMain& page, CSortListCtrl& list) : m_page(page), m_list(list) {}

    int rowCount() const override { return m_list.GetItemCount(); }
    int findRowByMac(QByteArrayView mac) const override
    {
        // Built on the first lookup and kept until a change makes row numbers or keys doubtful.
        // try_emplace keeps the first row when two share a MAC, the same answer FindRowByMac
        // gives.
        if (!m_indexed) {
            m_rows.clear();
            for (int row = 0; row < m_list.GetItemCount(); ++row)
                m_rows.try_emplace(m_page.RowMac(row), row);
            m_indexed = true;
        }
        const auto it = m_rows.find(mac.toByteArray());
        return it == m_rows.end() ? -1 : it->second;
    }
    int appendRow(const QString& name) override
    {
        const int row = m_list.InsertItem(m_list.GetItemCount(), name, 0);
        // The new row has no MAC yet and cannot be indexed here; setCellText adds it once its MAC
        // cell is written.
        m_pendingRow = row;
        return row;
    }
    void setCellText(int row, int column, const QString& text) override
    {
        m_list.SetItemText(row, column, text);
        // The row's key, out of the editor's reach.
        if (column == DeviceRows::MacColumn) {
            m_list.SetItemData(row, text);
            // A row just appended moves no other row, so its key can join the index as it stands;
            // a key written to another row drops the index. Adding 50 new devices in one pass
            // therefore needs one index build rather than one per device.
            if (m_indexed && row == m_pendingRow)
                m_rows.try_emplace(text.toLatin1(), row);
            else
                m_indexed = false;
        }
    }
    void setRowChecked(int row, bool checked) override { m_list.SetCheck(row, checked); }
    void deleteRow(int row) override
    {
        m_list.DeleteItem(row);
        // Rows below the deleted one move up by one, so the stored row numbers no longer hold.
        m_indexed = false;
    }

private:
    CMain& m_page;
    CSortListCtrl& m_list;
    mutable std::map<QByteArray, int> m_rows;
    mutable bool m_indexed = false;
    int m_pendingRow = -1;
};

// Hands Enter pressed on the list to the page.
class EnterKeyFilter : public QObject
{
public:
    EnterKeyFilter(std::function<bool()> onEnter, QObject* parent)
        : QObject(parent), m_onEnter(std::move(onEnter))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Qt reports the main key as Key_Return and the keypad one as Key_Enter. The key is
            // swallowed only when the callback returns true; otherwise the watched widget handles
            // it as usual.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_onEnter())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> m_onEnter;
};

QPushButton* commandButton(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Starts disabled; enableCommandButtons later switches the command buttons together.
    b->setEnabled(false);
    return b;
}

} // namespace

CMain::CMain(AppContext& ctx, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_restartPauseMs(DeviceCommands::kRestartPauseMs)
{
    setObjectName(QStringLiteral("mainPage"));
    buildControls();
    ReferenceFirmware::checkReferenceImage(m_ctx.folder, m_ctx.state, m_ctx.prompter);
    setUpList();

    // Made after the list and labels exist, because the controller is given this page to work
    // with. state.mainPage is set before the first discovery starts, so the page can already be
    // reached through the state while it runs.
    m_discovery = std::make_unique<DiscoveryController>(m_ctx, *this);
    m_ctx.state.mainPage = this;
    m_discovery->startFirstDiscovery();
}

CMain::~CMain()
{
    // The controller runs events while it waits for its worker; none of them may reach it then.
    m_closing = true;
    // The worker must be gone before the device list is read and freed.
    m_discovery.reset();
    DeviceListRules::stampOnClose(m_ctx.state, m_ctx.history);
    m_ctx.state.freeDevices();
    // Cleared only when it still names this page, so a page that has registered since keeps its
    // entry.
    if (m_ctx.state.mainPage == this)
        m_ctx.state.mainPage = nullptr;
}

void CMain::buildControls()
{
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("mainPanelWidget"));
    m_statusLabel = new QLabel(QStringLiteral("Detecting..."), this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_networkLabel = new QLabel(QStringLiteral("Network ID"), this);
    m_networkLabel->setObjectName(QStringLiteral("networkLabel"));
    m_networkLabel->setAlignment(Qt::AlignCenter);

    m_list = new CSortListCtrl(this);
    m_list->setObjectName(QStringLiteral("deviceList"));
    m_list->setAccessibleName(QStringLiteral("Devices"));

    m_renameButton = commandButton(QStringLiteral("Rename"), "renameButton", this);
    m_factoryResetButton = commandButton(QStringLiteral("Factory Reset"), "factoryResetButton", this);
    m_firmwareUpgradeButton =
        commandButton(QStringLiteral("Firmware Upgrade"), "firmwareUpgradeButton", this);
    m_scanButton = commandButton(QStringLiteral("Scan"), "scanButton", this);
    // Kept with the other command buttons but never shown: they have no function.
    m_configureButton = commandButton(QStringLiteral("Configure"), "configureButton", this);
    m_detectionButton = commandButton(QStringLiteral("Detection"), "detectionButton", this);
    m_configureButton->hide();
    m_detectionButton->hide();
    m_applyButton = commandButton(QStringLiteral("Apply"), "applyButton", this);

    auto* group = new QGroupBox(QStringLiteral("Powerline Mode Option"), this);
    group->setObjectName(QStringLiteral("modeGroupBox"));
    m_modeGroup = new QButtonGroup(this);
    struct Option
    {
        const char* name;
        QString text;
        QString continuation;
    };
    const Option options[] = {
        {"autodetectRadio",
         QStringLiteral("ZEPH60 will automatically detect the existence of HomePlug devices such as MB110,"),
         QStringLiteral("MBW120 or MB140 adapters installed in my power line network")},
        {"onlyZeph60Radio", QStringLiteral("My power line network has only ZEPH60 installed"), QString()},
        {"mixedRadio", QStringLiteral("My power line network has not only ZEPH60, but also HomePlug devices"),
         QStringLiteral("such as MB110, MBW120 or MB140 adapters installed")},
    };
    auto* groupLayout = new QVBoxLayout(group);
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(options[i].text, group);
        radio->setObjectName(QLatin1String(options[i].name));
        // The button id is the mode index: showModeIndex checks the button with that id, and
        // onApply passes checkedId() on as the mode. Reordering the options would change what a
        // choice means.
        m_modeGroup->addButton(radio, i);
        groupLayout->addWidget(radio);
        if (!options[i].continuation.isEmpty()) {
            auto* more = new QLabel(options[i].continuation, group);
            more->setObjectName(QLatin1String(options[i].name) + QStringLiteral("ContinuationLabel"));
            // Lines up under the option's text, past the radio indicator.
            more->setContentsMargins(radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                                         radio->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing),
                                     0, 0, 0);
            more->setBuddy(radio);
            groupLayout->addWidget(more);
            // The option's accessible description carries the whole sentence.
            radio->setAccessibleDescription(options[i].text + QLatin1Char(' ') + options[i].continuation);
        }
    }
    groupLayout->addLayout(UiRow::split({}, {m_applyButton}));

    m_wordmark = CTransparentPicture::SmallWordmark(this);

    auto* labels = new QHBoxLayout;
    labels->addWidget(m_statusLabel, 1);
    labels->addWidget(m_networkLabel, 2);

    auto* buttons = UiRow::split(
        {m_renameButton, m_factoryResetButton, m_firmwareUpgradeButton, m_configureButton, m_detectionButton},
        {m_scanButton}, 0);
    auto* bottom = UiRow::split({m_wordmark}, {});

    // Adding the controls to a layout on m_panel makes them children of the panel, although they
    // were created with the page as parent. The page has no layout of its own; resizeEvent gives
    // the panel its size.
    auto* page = new QVBoxLayout(m_panel);
    page->addLayout(labels);
    page->addWidget(m_list, 1);
    page->addLayout(buttons);
    page->addWidget(group);
    page->addLayout(bottom);

    connect(m_list, &CSortListCtrl::ListItemClicked, this,
            [this](int row, QEvent::Type) { onListItemClicked(row); });
    connect(m_list, &CSortListCtrl::ListCellEdited, this, &CMain::onListCellEdited);
    connect(m_renameButton, &QPushButton::clicked, this, &CMain::onRename);
    connect(m_factoryResetButton, &QPushButton::clicked, this, &CMain::onFactoryReset);
    connect(m_applyButton, &QPushButton::clicked, this, &CMain::onApply);
    connect(m_firmwareUpgradeButton, &QPushButton::clicked, this, &CMain::onFirmwareUpgrade);
    connect(m_scanButton, &QPushButton::clicked, this, [this] {
        // A click can still arrive while the destructor waits for the worker, and by then the
        // controller must be left alone.
        if (!m_closing)
            m_discovery->scan();
    });

    // Further windows hang off the list's context menu, each an action of its own.
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    addLinkHistoryEntry();
    auto* mapAction = new QAction(QStringLiteral("Network map"), m_list);
    mapAction->setObjectName(QStringLiteral("networkMapAction"));
    mapAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    // A window shortcut works wherever the focus is in the window, although the action belongs to
    // the list.
    mapAction->setShortcutContext(Qt::WindowShortcut);
    mapAction->setToolTip(QStringLiteral("Every powerline link with its rates (Ctrl+M)"));
    m_list->addAction(mapAction);
    connect(mapAction, &QAction::triggered, this, &CMain::openNetworkMap);
    addLinkEventsEntry();
}

void CMain::addLinkEventsEntry()
{
    auto* action = new QAction(QStringLiteral("Link events"), m_list);
    action->setObjectName(QStringLiteral("linkEventsAction"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setToolTip(QStringLiteral("What the link watch noticed: devices gone, links fading (Ctrl+E)"));
    m_list->addAction(action);
    connect(action, &QAction::triggered, this, &CMain::openLinkEvents);
}

void CMain::openLinkEvents()
{
    if (m_closing)
        return;
    // The selected row's device, or every device when none is selected.
    const int row = m_list->FindItem(CSortListCtrl::Selected);
    CLinkEvents::openFor(m_ctx, row < 0 ? QByteArray() : RowMac(row), this);
}

// What the map window tells of a moved adapter is the period of the full refresh that finds it.
static_assert(LinkSnapshots::kJoinSeconds * 1000 == DiscoveryController::kFullRefreshMs);

void CMain::openNetworkMap()
{
    // A window is created only when there is none; otherwise the existing one is shown and brought
    // to the front with its present content.
    if (!m_networkMap) {
        m_networkMap = new CNetworkMap(m_ctx, this);
        // A snapshot is taken from a pass of its own; the map follows it through refreshList.
        m_networkMap->setFreshPass([this] { return !m_closing && m_discovery->refreshNow(); });
        // The first discovery's worker owns the state until it is done; DiscoveryDone draws it.
        if (!m_discovery->firstDiscoveryRunning())
            m_networkMap->refresh(m_ctx.state.links);
    }
    m_networkMap->show();
    m_networkMap->raise();
    m_networkMap->activateWindow();
}

CNetworkMap* CMain::networkMap() const
{
    return m_networkMap;
}

void CMain::addLinkHistoryEntry()
{
    // A right click selects the row first, so the entry acts on the row clicked.
    auto* action = new QAction(QStringLiteral("Link history"), m_list);
    action->setObjectName(QStringLiteral("linkHistoryAction"));
    m_list->addAction(action);
    connect(action, &QAction::triggered, this, &CMain::openLinkHistory);
    // Enter on a selected row while the list has the focus; the cell editor keeps its own Enter.
    m_list->installEventFilter(new EnterKeyFilter(
        [this] {
            // With nothing selected the filter declines the key and it goes on to the list.
            if (m_list->FindItem(CSortListCtrl::Selected) < 0)
                return false;
            openLinkHistory();
            return true;
        },
        m_list));
}

void CMain::openLinkHistory()
{
    const int row = m_list->FindItem(CSortListCtrl::Selected);
    if (m_closing || row < 0)
        return;
    CLinkHistory::openFor(m_ctx, RowMac(row), this);
}

void CMain::setUpList()
{
    m_list->SetCheckboxes(1);
    m_list->SetSortable(false);
    m_list->SetEditable(true);
    // Without the bitmap the rows simply show no icon.
    const QPixmap icon(m_ctx.folder.resource(QStringLiteral("device.bmp")));
    if (!icon.isNull())
        m_list->SetImageList({icon.scaled(24, 24)});
    const struct
    {
        const char* title;
        int width;
    } columns[] = {{"Device Name", 100}, {"MAC Address", 100}, {"Location", 100},
                   {"Quality", 80},      {"Tx (Mbps)", 100},   {"Rx (Mbps)", 100}};
    // The widths suit a font six pixels wide on average; a wider font widens them alike.
    const double scale = std::max(1.0, m_list->fontMetrics().averageCharWidth() / 6.0);
    // The name cell also holds the check box and the icon; a default name stays readable.
    const int nameWidth = m_list->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 24 +
                          m_list->fontMetrics().horizontalAdvance(QStringLiteral("Device000")) + 16;
    int i = 0;
    for (const auto& c : columns) {
        // With characters averaging 9 pixels the scale is 9 / 6 = 1.5 and a column of 100 becomes
        // 150; at 5 pixels the scale is held at 1.0, so columns never get narrower than the table
        // says. The name column is then raised to nameWidth if that is larger.
        int width = static_cast<int>(c.width * scale);
        if (i == DeviceRows::NameColumn)
            width = std::max(width, nameWidth);
        m_list->InsertColumn(i, QLatin1String(c.title), Qt::AlignLeft, width);
        // Only the name is edited in place; the MAC is the row's key.
        m_list->SetColumnEditable(i, i == DeviceRows::NameColumn);
        ++i;
    }
}

bool CMain::isPageVisible() const
{
    return isVisible();
}

int CMain::FindRowByMac(QByteArrayView mac) const
{
    for (int row = 0; row < m_list->GetItemCount(); ++row)
        if (RowMac(row) == mac)
            return row;
    return -1;
}

// The MAC comes from the item data set by ListRows::setCellText and not from the visible cell, so
// it identifies the row whatever the cells show.
QByteArray CMain::RowMac(int row) const
{
    return m_list->GetItemData(row).toString().toLatin1();
}

bool CMain::refreshList()
{
    // Lives for one pass only. Its row index starts empty each time, so rows removed outside it,
    // as deleteAllRows does, cannot leave wrong row numbers behind.
    ListRows rows(*this, *m_list);
    // The whole pass goes into the list as one update.
    m_list->BeginUpdate();
    const DeviceListRules::Refreshed out = DeviceListRules::refreshList(m_ctx.state, m_ctx.history, rows);
    m_list->EndUpdate();
    showModeIndex(out.modeIndex);
    m_networkLabel->setText(out.networkText);
    m_statusLabel->setText(out.statusText);
    // The map takes its links from the same state as the rows, so both follow the same pass.
    if (m_networkMap)
        m_networkMap->refresh(m_ctx.state.links);
    return true;
}

void CMain::showModeIndex(int index)
{
    m_modeIndex = index;
    // button() returns null for an index outside 0 to 2; the index is then still remembered, but
    // the checked option stays as it was.
    if (QAbstractButton* b = m_modeGroup->button(index))
        b->setChecked(true);
}

void CMain::deleteAllRows(int pauseMs)
{
    // Goes from the last row to the first so that the numbers of the rows still to be deleted stay
    // valid: with 3 rows the order is 2, 1, 0. A pauseMs above 0 waits after each row, so the
    // total wait grows with the length of the list.
    for (int row = m_list->GetItemCount() - 1; row >= 0; --row) {
        m_list->DeleteItem(row);
        if (pauseMs > 0)
            ToolRunner::pause(pauseMs);
    }
}

void CMain::redrawList()
{
    m_list->viewport()->update();
}

void CMain::setStatusLabel(const QString& text)
{
    m_statusLabel->setText(text);
}

void CMain::setNetworkLabel(const QString& text)
{
    m_networkLabel->setText(text);
}

void CMain::enableCommandButtons(bool enabled)
{
    for (QPushButton* b : {m_firmwareUpgradeButton, m_configureButton, m_renameButton, m_scanButton,
                           m_detectionButton, m_factoryResetButton, m_applyButton})
        b->setEnabled(enabled);
}

void CMain::sendInitialSettings()
{
    InitialSettings(m_ctx).sendToNewDevices();
}

void CMain::upgradeNotice()
{
    if (m_closing)
        return;
    const UpgradePromptResult r = UpgradePrompt::onUpgradeNotice(m_ctx.state, m_ctx.prompter);
    if (r.openUpgradeDialog) {
        onFirmwareUpgrade();
        return;
    }
    if (r.emptyDeviceList) {
        // Only the rows go, without a pause between them; state.devices is not touched here.
        deleteAllRows(0);
        redrawList();
    }
}

// The page has no layout to work out a size from, so the panel's hint is passed on;
// minimumSizeHint does the same.
QSize CMain::sizeHint() const
{
    return m_panel->sizeHint();
}

QSize CMain::minimumSizeHint() const
{
    return m_panel->minimumSizeHint();
}

bool CMain::event(QEvent* event)
{
    // The panel's layout has already placed its controls; what the window lays out by is
    // passed on only when it changed.
    if (event->type() == QEvent::LayoutRequest) {
        const QSize hint = m_panel->sizeHint();
        const QSize minimum = m_panel->minimumSizeHint();
        // updateGeometry tells the parent that this page's size needs have changed. A new label
        // text that leaves both hints equal ends here and does not disturb the window's layout.
        if (hint != m_toldSizeHint || minimum != m_toldMinimumSizeHint) {
            m_toldSizeHint = hint;
            m_toldMinimumSizeHint = minimum;
            updateGeometry();
        }
        return true;
    }
    return QWidget::event(event);
}

void CMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Does the work of a layout: the panel is made to fill the page at every size.
    m_panel->setGeometry(rect());
}

// Qt marks show and hide events that come from the window system as spontaneous, so minimising and
// restoring reach neither pageHidden nor pageShown. During closing the controller may already be
// on its way out, hence the second test.
void CMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A minimised window is not a page change.
    if (!event->spontaneous() && !m_closing)
        m_discovery->pageShown();
}

void CMain::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && !m_closing)
        m_discovery->pageHidden();
}

void CMain::onListItemClicked(int row)
{
    if (m_closing)
        return;
    // Row 0 cannot be unchecked: a click on it puts the check back and sends no command.
    if (row == 0) {
        m_list->SetCheck(0, true);
        return;
    }
    // Other clicks act on the selected row, not on the row number passed in; without a selection
    // nothing is toggled.
    const int selected = m_list->FindItem(CSortListCtrl::Selected);
    if (selected < 0)
        return;
    const QByteArray mac = RowMac(selected);
    DeviceCommands(m_ctx).toggleSelected(mac);
    // The box shows the flag that the commands use, also when the device did not answer.
    if (const DeviceRecord* d = m_ctx.state.findDevice(mac))
        m_list->SetCheck(selected, d->selected != 0);
}

// Only opens the cell editor; the name is committed when the list reports the edit to
// onListCellEdited.
void CMain::onRename()
{
    if (m_closing)
        return;
    const int row = m_list->FindItem(CSortListCtrl::Selected);
    if (row < 0)
        return;
    m_list->setFocus(Qt::OtherFocusReason);
    m_list->StartEdit(row, DeviceRows::NameColumn);
}

void CMain::onListCellEdited(int row, int column)
{
    // Only the name column opens the editor; anything else is no rename.
    if (m_closing || column != DeviceRows::NameColumn)
        return;
    const QString typed = m_list->GetEditControl()->text();
    // After a stored rename the cell is left as it is. A refused one is replaced by shownName,
    // unless that is empty, in which case the cell is not touched either.
    const DeviceCommands::Renamed r = DeviceCommands(m_ctx).commitRename(RowMac(row), typed);
    if (!r.stored && !r.shownName.isEmpty())
        m_list->SetItemText(row, DeviceRows::NameColumn, r.shownName);
}

void CMain::onFactoryReset()
{
    if (m_closing)
        return;
    const int row = m_list->FindItem(CSortListCtrl::Selected);
    if (row < 0)
        return;
    // Read before the command runs, so the reset stays with this device even if the rows change
    // meanwhile.
    const QByteArray mac = RowMac(row);
    DeviceCommands commands(m_ctx);
    commands.setRestartPauseMs(m_restartPauseMs);
    const DeviceCommands::Result r = commands.factoryReset(mac, m_list->GetItemCount());
    if (r.refreshList())
        m_discovery->postTimerEvent(DiscoveryController::FullRefreshTimer);
}

void CMain::onApply()
{
    if (m_closing)
        return;
    const int index = m_modeGroup->checkedId();
    // checkedId() is -1 when no option is checked; mode 0, the first option, is then applied.
    DeviceCommands(m_ctx).applyPowerlineMode(index < 0 ? 0 : index);
}

// Reached from the button and from upgradeNotice after an accepted local prompt. The dialog is
// modal, so what follows openModal runs once it has closed: the refresh only when the outcome asks
// for it, the scan timer in either case.
void CMain::onFirmwareUpgrade()
{
    if (m_closing)
        return;
    const CFirmwareUpgradeDlg::Outcome r = CFirmwareUpgradeDlg::openModal(m_ctx, this);
    if (r.refreshList)
        m_discovery->postTimerEvent(DiscoveryController::FullRefreshTimer);
    m_discovery->armScanTimer();
}
