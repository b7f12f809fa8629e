#pragma once
// The Firmware Upgrade dialog: sends an image to the local adapter, the one wired to this computer,
// and shows the procedure's progress. The busy flag stays set while it lives.

#include "firmware/FirmwareUpgrade.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QLabel;
class QTimer;
struct AppContext;

class CFirmwareUpgradeDlg : public QDialog
{
    Q_OBJECT

public:
    // Asks for a file: parent, start folder, filter text in the "Name (...)|patterns||" form.
    // Returns the chosen full path, or an empty text on Cancel.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&)>;

    static constexpr char kFileFilter[] = "Img Files (*.img,*.ftp,*. nvm)|*.img;*.ftp;*. nvm||";
    // Delay of the Main page's scan after the dialog closed, whatever the result.
    static constexpr int kScanDelayMs = 500;

    // The target is the current adapter's device, whatever row is selected on the Main page.
    CFirmwareUpgradeDlg(AppContext& ctx, QWidget* parent);
    ~CFirmwareUpgradeDlg() override;

    // Whatever the result, the caller arms its scan timer (10) with kScanDelayMs afterwards.
    struct Outcome
    {
        bool refreshList = false; // closed with OK: the caller posts its list refresh (timer 2)
    };
    // Opens the dialog modally as the Main page's button and the accepted prompt do, with the
    // busy flag set around it.
    static Outcome openModal(AppContext& ctx, QWidget* parent, const FirmwareUpgradeTimings& timings = {});

    void setFileChooser(FileChooser chooser);
    // The default chooser: a file-open dialog over the filter.
    static QString chooseFile(QWidget* parent, const QString& startDir, const QString& filter);
    // Whether the chooser lists a file under the filter; patterns compare without letter case.
    static bool fileMatchesFilter(const QString& fileName, const QString& filter);
    // The procedure's waits (tests shorten them).
    void setTimings(const FirmwareUpgradeTimings& timings) { m_timings = timings; }

    QString filePath() const { return m_filePath; }
    bool upgradeRunning() const { return m_running; }

    // Runs the upgrade procedure with the current file path.
    void startUpgrade();

    void reject() override;
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void browse();
    void autoStart();
    void setProgress(int value);
    void fitPathField();
    void fitHeight();

    AppContext& m_ctx;
    QString m_filePath;
    QString m_deviceMac;
    QString m_startDir;
    FileChooser m_chooser;
    bool m_running = false;
    FirmwareUpgradeTimings m_timings;

    QLineEdit* m_macEdit = nullptr;
    QLineEdit* m_fileEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_upgradeButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QTimer* m_autoStartTimer = nullptr;
};
