#pragma once
// The QoS page: one traffic-prioritisation rule for the whole network, shown as the local device
// holds it and sent to every device by Apply.

#include "controls/UiPageShow.h"

#include <QWidget>

#include <array>

enum class QosRule;
struct AppContext;
class CTransparentPicture;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CQoS : public QWidget
{
    Q_OBJECT

public:
    explicit CQoS(AppContext& ctx, QWidget* parent = nullptr);

    // The port values the last check or refresh found, Item 1 first (0: none).
    const std::array<int, 6>& portValues() const { return m_ports; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void ruleChanged();
    void itemKindChanged();
    void patternChanged(int item);
    void apply();

    void fillItemKinds(bool tcp);
    void setPatternText(int item, const QString& text);
    void showFixedPatterns(QosRule rule);
    void clearItems();

    AppContext& m_ctx;
    UiPageShow m_pageShow;
    CTransparentPicture* m_logo = nullptr;
    QComboBox* m_itemKindList = nullptr;
    std::array<QLineEdit*, 6> m_patternEdits{}; // Item 1 first
    std::array<QComboBox*, 6> m_priorityLists{};
    QComboBox* m_ruleList = nullptr;
    std::array<int, 6> m_ports{};
    QLabel* m_patternLabel = nullptr;
    QPushButton* m_applyButton = nullptr;
};
