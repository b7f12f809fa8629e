/*
 * Builds the whole page in the constructor: a picture, a link and four text labels stacked in one
 * vertical layout. The texts come from ProductSettings and FileVersionText, and sizes and gaps are
 * given in dialog units scaled by UiDialogUnits. The children are parented to the page, so Qt
 * deletes them with it.
 */
#include "controls/CAbout.h"
#include "controls/UiDialogUnits.h"

#include "ProductSettings.h"
#include "controls/Artwork.h"
#include "controls/CHyperLink.h"
#include "controls/CTransparentPicture.h"
#include "controls/FileVersionText.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Width and height are in dialog units. The width is only a minimum, so a longer text can widen
// the label, and the height grows to the size hint so that a tall font is not cut off.
QLabel* MakeLabel(QWidget* parent, const char* objectName, const QString& text, const UiDialogUnits& du,
                  int width, int height)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(du.X(width));
    label->setFixedHeight(std::max(du.Y(height), label->sizeHint().height()));
    return label;
}

} // namespace

CAbout::CAbout(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutPage"));
    setWindowTitle(tr("About"));
    const UiDialogUnits du(font());

    m_wordmark = new CTransparentPicture(this);
    m_wordmark->setObjectName(QStringLiteral("wordmarkPicture"));
    m_wordmark->setAccessibleName(QStringLiteral("Quelvan"));
    m_wordmark->LoadBitmap(QString::fromLatin1(Artwork::kWordmark));
    // The same 28 units are the least picture height assumed by the spacing below it.
    m_wordmark->setMinimumHeight(du.Y(28));

    m_copyright =
        MakeLabel(this, "copyrightLabel", QString::fromUtf8(ProductSettings::kCopyright), du, 259, 8);

    m_link = new CHyperLink(this);
    m_link->setObjectName(QStringLiteral("supportLink"));
    m_link->SetLinkText(QString::fromUtf8(ProductSettings::kMakerWebAddress));
    m_link->SetURL(QString::fromUtf8(ProductSettings::kMakerSupportUrl));
    // The page's own face and size: the link reads as part of the page text.
    m_link->SetLinkFont(font().family(), QFontInfo(font()).pixelSize(), 400, false);

    m_version = MakeLabel(this, "versionLabel", tr("Version: %1").arg(FileVersionText()), du, 99, 8);
    m_releaseDate =
        MakeLabel(this, "releaseDateLabel",
                  tr("Release Date: %1").arg(QString::fromUtf8(ProductSettings::kReleaseDate)), du, 173, 8);
    m_title = MakeLabel(this, "titleLabel", QString::fromUtf8(ProductSettings::kCaption), du, 151, 8);

    // Top to bottom as on the page: wordmark at 23, copyright 69, link 82, title 98, version 110,
    // release date 123 (dialog units from the top).
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.X(38), du.Y(23), du.X(10), du.Y(10));
    layout->setSpacing(0);
    layout->addWidget(m_wordmark, 0, Qt::AlignLeft);
    layout->addSpacing(std::max(0, du.Y(69 - 23) - std::max(m_wordmark->sizeHint().height(), du.Y(28))));
    layout->addWidget(m_copyright, 0, Qt::AlignLeft);
    layout->addSpacing(du.Y(82 - 77));
    layout->addWidget(m_link, 0, Qt::AlignLeft);
    layout->addSpacing(du.Y(98 - 96));
    layout->addWidget(m_title, 0, Qt::AlignLeft);
    layout->addSpacing(du.Y(110 - 106));
    layout->addWidget(m_version, 0, Qt::AlignLeft);
    layout->addSpacing(du.Y(123 - 118));
    layout->addWidget(m_releaseDate, 0, Qt::AlignLeft);
    // Takes up the spare height, so the rows stay together at the top.
    layout->addStretch(1);
}
