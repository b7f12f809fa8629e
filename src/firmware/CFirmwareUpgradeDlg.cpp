#include "firmware/CFirmwareUpgradeDlg.h"

#include "bridge/AppFolder.h"
#include "controls/CTransparentPicture.h"
#include "controls/UiFileDialog.h"
#include "controls/UiRow.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A file-open dialog that accepts a name that does not exist once the user agreed to create it.
class CreatePromptFileDialog : public UiFileDialog
{
public:
    using UiFileDialog::UiFileDialog;

protected:
    bool confirmName(const QString& path) override
    {
        if (QFileInfo::exists(path))
            return true;
        const QString name = QFileInfo(path).fileName();
        return QMessageBox::question(this, windowTitle(),
                                     name +
                                         QStringLiteral("\nThis file does not exist.\nCreate the file?")) ==
               QMessageBox::Yes;
    }
};

// The patterns of a "Name (...)|p1;p2||" filter; a pattern may hold a blank.
QStringList filterPatterns(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    return parts.size() > 1 ? parts.at(1).split(QLatin1Char(';'), Qt::SkipEmptyParts) : QStringList();
}

// Qt's name filters cannot hold a blank, so the dialog lists everything and this model keeps the
// folders and the files that match the patterns exactly as written.
class PatternProxy : public QSortFilterProxyModel
{
public:
    PatternProxy(const QString& filter, QObject* parent) : QSortFilterProxyModel(parent), m_filter(filter) {}

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        return files->isDir(index) ||
               CFirmwareUpgradeDlg::fileMatchesFilter(files->fileName(index), m_filter);
    }

private:
    QString m_filter;
};

} // namespace

CFirmwareUpgradeDlg::CFirmwareUpgradeDlg(AppContext& ctx, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_chooser(&CFirmwareUpgradeDlg::chooseFile)
{
    setObjectName(QStringLiteral("firmwareUpgradeDialog"));
    setWindowTitle(QStringLiteral("Firmware Upgrade"));
    setModal(true);

    AppState& state = m_ctx.state;
    m_deviceMac = state.current().mac.text();
    m_startDir = m_ctx.folder.root();
    // Without an image in the Firmware folder the path would name a folder, not an image.
    m_filePath = state.referenceImageName.isEmpty() ? QString() : state.referenceImagePath;

    auto* intro = new QLabel(QStringLiteral("Use this screen to upgrade your firmware."), this);
    intro->setObjectName(QStringLiteral("introLabel"));

    auto* macLabel = new QLabel(QStringLiteral("Device MAC Address:"), this);
    macLabel->setObjectName(QStringLiteral("macLabel"));
    m_macEdit = new QLineEdit(m_deviceMac, this);
    m_macEdit->setObjectName(QStringLiteral("deviceMacEdit"));
    m_macEdit->setReadOnly(true);
    m_macEdit->setAccessibleName(QStringLiteral("Device MAC Address"));
    macLabel->setBuddy(m_macEdit);

    auto* fileLabel = new QLabel(QStringLiteral("Firmware File:"), this);
    fileLabel->setObjectName(QStringLiteral("fileLabel"));
    m_fileEdit = new QLineEdit(m_filePath, this);
    m_fileEdit->setObjectName(QStringLiteral("firmwareFileEdit"));
    m_fileEdit->setReadOnly(true);
    m_fileEdit->setAccessibleName(QStringLiteral("Firmware File"));
    fileLabel->setBuddy(m_fileEdit);

    m_browseButton = new QPushButton(QStringLiteral("..."), this);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    m_browseButton->setAccessibleName(QStringLiteral("Browse for the firmware file"));
    auto* browseHint = new QLabel(QStringLiteral("Browse to locate firmware file."), this);
    browseHint->setObjectName(QStringLiteral("browseHintLabel"));

    auto* picture = new CTransparentPicture(this);
    picture->setObjectName(QStringLiteral("productPicture"));
    picture->LoadBitmap(m_ctx.folder.resource(QStringLiteral("device.bmp")));
    picture->setAccessibleName(QStringLiteral("ZEPH60 adapter"));

    auto* note = new QLabel(
        QStringLiteral(
            "The feature of firmware upgrade can only upgrade the firmware on local device. Please "
            "connect your PC to the device directly if you want to upgrade the device firmware."),
        this);
    note->setObjectName(QStringLiteral("noteLabel"));
    note->setWordWrap(true);

    m_upgradeButton = new QPushButton(QStringLiteral("Upgrade"), this);
    m_upgradeButton->setObjectName(QStringLiteral("upgradeButton"));
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* b : {m_browseButton, m_upgradeButton, m_cancelButton}) {
        // Enter closes the dialog with OK, whatever button has the focus.
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // No fixed accessible name: assistive software reads the status text itself as it changes.

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("upgradeProgressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setAccessibleName(QStringLiteral("Upgrade progress"));

    auto* fields = new QGridLayout;
    fields->addWidget(macLabel, 0, 0);
    fields->addWidget(m_macEdit, 0, 1, 1, 2);
    fields->addWidget(fileLabel, 1, 0);
    fields->addWidget(m_fileEdit, 1, 1);
    fields->addWidget(m_browseButton, 1, 2);
    fields->addWidget(browseHint, 2, 1, 1, 2);
    fields->setColumnStretch(1, 1);

    auto* noteRow = new QHBoxLayout;
    noteRow->addWidget(picture, 0, Qt::AlignTop);
    noteRow->addWidget(note, 1);

    auto* buttons = UiRow::split({}, {m_upgradeButton, m_cancelButton});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(fields);
    layout->addLayout(noteRow);
    layout->addLayout(buttons);
    layout->addWidget(m_statusLabel);
    layout->addWidget(m_progressBar);
    // No fixed least size: the layout's keeps every text whole.
    fitPathField();

    connect(m_browseButton, &QPushButton::clicked, this, &CFirmwareUpgradeDlg::browse);
    connect(m_upgradeButton, &QPushButton::clicked, this, &CFirmwareUpgradeDlg::startUpgrade);
    connect(m_cancelButton, &QPushButton::clicked, this, &CFirmwareUpgradeDlg::reject);

    // The first control would be the MAC field, which shows its text selected when it takes the focus.
    m_upgradeButton->setFocus();

    state.busy = 1;
    m_autoStartTimer = new QTimer(this);
    m_autoStartTimer->setSingleShot(true);
    connect(m_autoStartTimer, &QTimer::timeout, this, &CFirmwareUpgradeDlg::autoStart);
    if (state.autoStartUpgrade)
        m_autoStartTimer->start(100);
}

CFirmwareUpgradeDlg::~CFirmwareUpgradeDlg()
{
    m_ctx.state.busy = 0;
}

CFirmwareUpgradeDlg::Outcome CFirmwareUpgradeDlg::openModal(AppContext& ctx, QWidget* parent,
                                                            const FirmwareUpgradeTimings& timings)
{
    Outcome outcome;
    ctx.state.busy = 1;
    {
        CFirmwareUpgradeDlg dialog(ctx, parent);
        dialog.setTimings(timings);
        outcome.refreshList = dialog.exec() == QDialog::Accepted;
    }
    ctx.state.busy = 0;
    return outcome;
}

void CFirmwareUpgradeDlg::setFileChooser(FileChooser chooser)
{
    m_chooser = std::move(chooser);
}

QString CFirmwareUpgradeDlg::chooseFile(QWidget* parent, const QString& startDir, const QString& filter)
{
    // The name is shown as written; "(*)" only stops Qt from filtering on its own.
    const QString name = filter.section(QLatin1Char('|'), 0, 0);
    CreatePromptFileDialog dialog(parent, QString(), startDir, name + QStringLiteral(" (*)"));
    dialog.setObjectName(QStringLiteral("firmwareFileDialog"));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setProxyModel(new PatternProxy(filter, &dialog));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("img"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

bool CFirmwareUpgradeDlg::fileMatchesFilter(const QString& fileName, const QString& filter)
{
    for (const QString& pattern : filterPatterns(filter)) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(fileName).hasMatch())
            return true;
    }
    return false;
}

void CFirmwareUpgradeDlg::browse()
{
    if (m_running || !m_chooser)
        return;
    const QString start = m_filePath.isEmpty() ? m_startDir : QFileInfo(m_filePath).absolutePath();
    const QString chosen = m_chooser(this, start, QString::fromLatin1(kFileFilter));
    if (chosen.isEmpty())
        return;
    m_filePath = QFileInfo(chosen).absoluteFilePath();
    m_fileEdit->setText(m_filePath);
    fitPathField();
}

void CFirmwareUpgradeDlg::fitPathField()
{
    // As wide as the whole path, within the screen; a longer one scrolls and shows whole in the tip.
    QStyleOptionFrame option;
    option.initFrom(m_fileEdit);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_fileEdit);
    const QMargins margins = m_fileEdit->textMargins();
    // QLineEdit keeps 2 pixels clear on either side of its text, and one for the cursor.
    const int text = int(std::ceil(QFontMetricsF(m_fileEdit->font()).horizontalAdvance(m_fileEdit->text()))) +
                     2 * 2 + 2 + margins.left() + margins.right();
    const QSize wanted = style()->sizeFromContents(QStyle::CT_LineEdit, &option,
                                                   QSize(text, m_fileEdit->sizeHint().height()), m_fileEdit);
    // Never wider than the screen itself.
    const QScreen* screen = this->screen();
    const int most = screen ? screen->availableGeometry().width() : wanted.width();
    m_fileEdit->setMinimumWidth(std::min(wanted.width(), most));
    m_fileEdit->setToolTip(m_fileEdit->text());
    fitHeight();
}

void CFirmwareUpgradeDlg::fitHeight()
{
    // The wrapped note takes more lines the narrower the dialog: the least height is the one it
    // needs at the least width.
    if (QLayout* l = layout()) {
        l->activate();
        setMinimumHeight(l->totalHeightForWidth(l->totalMinimumSize().width()));
    }
}

void CFirmwareUpgradeDlg::showEvent(QShowEvent* event)
{
    // The style and the font are settled now.
    fitHeight();
    QDialog::showEvent(event);
}

void CFirmwareUpgradeDlg::autoStart()
{
    m_autoStartTimer->stop();
    if (!m_ctx.state.autoStartUpgrade)
        return;
    m_ctx.state.autoStartUpgrade = 0;
    startUpgrade();
}

void CFirmwareUpgradeDlg::setProgress(int value)
{
    m_progressBar->setValue(qBound(0, value, 100));
}

void CFirmwareUpgradeDlg::startUpgrade()
{
    if (m_running || m_filePath.isEmpty())
        return;
    m_running = true;
    FirmwareUpgradeCallbacks callbacks;
    callbacks.setProgress = [this](int value) { setProgress(value); };
    callbacks.setStatus = [this](const QString& text) { m_statusLabel->setText(text); };
    callbacks.setButtonsEnabled = [this](bool enabled) {
        // The focus leaves for a control that stays usable, not for the next one in line, the MAC.
        if (!enabled && (m_upgradeButton->hasFocus() || m_cancelButton->hasFocus()))
            m_browseButton->setFocus();
        m_upgradeButton->setEnabled(enabled);
        m_cancelButton->setEnabled(enabled);
    };
    callbacks.yield = [this] {
        QCoreApplication::processEvents();
        if (parentWidget())
            parentWidget()->window()->repaint();
        repaint();
    };
    FirmwareUpgrade upgrade(m_ctx, m_deviceMac.toLatin1(), std::move(callbacks), m_timings);
    const FirmwareUpgradeResult result = upgrade.run(m_filePath);
    m_running = false;
    if (result.end == FirmwareUpgradeEnd::Succeeded)
        done(0);
}

void CFirmwareUpgradeDlg::reject()
{
    // Closing mid-upgrade would pull the dialog away from under the running procedure.
    if (m_running)
        return;
    QDialog::reject();
}

void CFirmwareUpgradeDlg::accept()
{
    if (m_running)
        return;
    QDialog::accept();
}

void CFirmwareUpgradeDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CFirmwareUpgradeDlg::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
