#pragma once
// The About page: the maker's wordmark, copyright line and support link, then the product title,
// the running program's version and the release date.

#include <QWidget>

class CHyperLink;
class CTransparentPicture;
class QLabel;

class CAbout : public QWidget
{
    Q_OBJECT

public:
    explicit CAbout(QWidget* parent = nullptr);

private:
    CTransparentPicture* m_wordmark = nullptr;
    QLabel* m_copyright = nullptr;
    CHyperLink* m_link = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_releaseDate = nullptr;
};
