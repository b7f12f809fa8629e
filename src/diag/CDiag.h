#pragma once
// The Diagnostics page: host and local adapter facts, the device history with deletion, and the
// report saved to a chosen file or printed.

#include "diag/HostFacts.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <vector>

class CTransparentPicture;
class QItemSelection;
class QLabel;
class QPushButton;
class QTreeWidget;
struct AppContext;
struct DiagFacts;

class CDiag : public QWidget
{
    Q_OBJECT

public:
    // Seams for tests: the save dialog, the print command, and the facts of the host and time.
    using SaveFileChooser = std::function<QString(QWidget* parent)>;
    using Printer = std::function<void(const QString& path)>;
    using NicLister = std::function<std::vector<NicInfo>()>;
    using HostFactsSource = std::function<HostFacts()>;
    using Clock = std::function<QDateTime()>;

    explicit CDiag(AppContext& ctx, QWidget* parent = nullptr);

    void setSaveFileChooser(SaveFileChooser chooser) { m_chooseFile = std::move(chooser); }
    void setPrinter(Printer printer) { m_print = std::move(printer); }
    void setNicLister(NicLister lister) { m_listNics = std::move(lister); }
    void setHostFacts(HostFactsSource source) { m_hostFacts = std::move(source); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    int selectedIndex() const { return m_selectedIndex; }
    // Rebuilds both lists from the current state; runs each time the page is shown.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DiagFacts facts() const;
    void fitSystemList();
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void deleteFromHistory();
    void saveReport();
    void printReport();
    // Writes the report; says so when it could not.
    bool writeReport(const QString& path);

    AppContext& m_ctx;
    QTreeWidget* m_systemList = nullptr;
    QLabel* m_historyLabel = nullptr;
    QTreeWidget* m_historyList = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_printButton = nullptr;
    CTransparentPicture* m_wordmark = nullptr;
    int m_selectedIndex = -1;

    SaveFileChooser m_chooseFile;
    Printer m_print;
    NicLister m_listNics;
    HostFactsSource m_hostFacts;
    Clock m_clock;
};
