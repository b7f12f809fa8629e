#pragma once
// The "Network map" window: the latest pass's devices and links drawn around the local adapter,
// coloured by quality, redrawn after every refresh with the user's zoom kept; exports PNG and SVG.

#include "map/NetworkMap.h"

#include <QWidget>

#include <functional>
#include <vector>

class QGraphicsLineItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QGraphicsView;
class QLabel;
class QPushButton;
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
