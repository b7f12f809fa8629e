#pragma once
// The Security page: type a network ID and set it on the local device alone or on the selected
// devices and then the local device.

#include "controls/UiPageShow.h"

#include <QString>
#include <QWidget>

struct AppContext;
class CTransparentPicture;
class QLineEdit;
class QPushButton;

class CSecurity : public QWidget
{
    Q_OBJECT

public:
    explicit CSecurity(AppContext& ctx, QWidget* parent = nullptr);

    const QString& networkIdText() const { return m_networkId; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void useDefault();
    void editChanged(const QString& text);
    void setLocalDevice();
    void setSelectedDevices();

    AppContext& m_ctx;
    UiPageShow m_pageShow;
    CTransparentPicture* m_logo = nullptr;
    QString m_networkId;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_useDefault = nullptr;
    QPushButton* m_setLocal = nullptr;
    QPushButton* m_setSelected = nullptr;
};
