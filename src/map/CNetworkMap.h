#pragma once
// The "Network map" window: the latest pass's devices and links drawn around the local adapter,
// coloured by quality, redrawn after every refresh with the user's zoom kept; exports PNG and SVG.

#include "map/NetworkMap.h"
#include "rates/SnapshotDiff.h"
#include "state/LinkTable.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QGraphicsItem;
class QGraphicsLineItem;
class QHBoxLayout;
class QVBoxLayout;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QGraphicsView;
class QLabel;
class QPushButton;
class QTableWidget;
class CMapNode;
class LinkTable;
struct AppContext;

class CNetworkMap : public QWidget
{
    Q_OBJECT

public:
    // The file to export to, or empty when the user cancelled.
    using SaveFileChooser = std::function<QString(QWidget* parent)>;

    explicit CNetworkMap(AppContext& ctx, QWidget* parent = nullptr);
    ~CNetworkMap() override;

    // Draws a pass's link table; zoom and the centre of the view stay where the user left them.
    // The caller hands the table over only while no worker writes it.
    void refresh(const LinkTable& links);

    bool exportPng(const QString& path) const;
    bool exportSvg(const QString& path) const;
    void setSaveFileChooser(SaveFileChooser chooser) { m_chooseFile = std::move(chooser); }

    // Snapshots of the link table, to compare sockets. A fresh pass runs through the owner (the
    // Main page's refresh, which ends in refresh()); without one the latest pass is taken.
    using FreshPass = std::function<bool()>;
    // The name typed, or none when the user cancelled.
    using NameAsker = std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                                           const QString& label, const QString& text)>;
    void setFreshPass(FreshPass pass) { m_freshPass = std::move(pass); }
    void setNameAsker(NameAsker asker) { m_askName = std::move(asker); }
    // "Take snapshot...": asks a name, runs a fresh pass and stores its links; false when not stored.
    bool takeSnapshot();
    bool takeSnapshot(const QString& name);
    // "Compare with...": the dialog that lists the snapshots, compares, renames and deletes.
    void chooseComparison();
    // Shows every link of the snapshot against the map's pass, on the map and in the table.
    bool compareWith(const QString& name);
    void stopComparing();
    const QString& comparedWith() const { return m_comparedName; }
    const std::vector<LinkChange>& changes() const { return m_changes; }
    QTableWidget* diffTable() const { return m_diffTable; }
    // Keyboard selection: the next or previous node in the map's order, or none.
    void selectNextNode(int step);

    struct LinkItems
    {
        QByteArray a;
        QByteArray b;
        QGraphicsLineItem* line = nullptr;
        QGraphicsSimpleTextItem* label = nullptr;
    };
    const NetworkMap& map() const { return m_map; }
    QGraphicsView* view() const { return m_view; }
    QGraphicsScene* scene() const { return m_scene; }
    const std::vector<CMapNode*>& nodeItems() const { return m_nodes; }
    const std::vector<LinkItems>& linkItems() const { return m_links; }
    CMapNode* nodeItem(QByteArrayView mac) const;
    // The view's scale: what the user zoomed to, kept across refreshes.
    double zoom() const;
    void zoomBy(double factor);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onExport();
    void highlightSelection();
    void fitAll();
    // Moves each link's label where it covers no other label and no node.
    void placeLabels();
    // The scene, centred on the local adapter with a margin round all it draws: what Fit shows
    // and an export holds.
    QRectF drawnRect() const;
    void buildSnapshotControls(QHBoxLayout* top, QVBoxLayout* page);
    void drawComparison();
    void fillDiffTable();

    FreshPass m_freshPass;
    NameAsker m_askName;
    LinkTable m_lastLinks;
    QString m_comparedName;
    qint64 m_comparedTime = 0;
    LinkTable m_comparedLinks;
    std::vector<LinkChange> m_changes;
    std::vector<QGraphicsItem*> m_comparisonItems; // the lines of vanished links
    QPushButton* m_snapshotButton = nullptr;
    QPushButton* m_compareButton = nullptr;
    QPushButton* m_stopCompareButton = nullptr;
    QLabel* m_compareLabel = nullptr;
    QTableWidget* m_diffTable = nullptr;

    AppContext& m_ctx;
    NetworkMap m_map;
    SaveFileChooser m_chooseFile;
    bool m_fitted = false;

    QGraphicsScene* m_scene = nullptr;
    QGraphicsView* m_view = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QPushButton* m_exportButton = nullptr;
    std::vector<CMapNode*> m_nodes;
    std::vector<LinkItems> m_links;
};
