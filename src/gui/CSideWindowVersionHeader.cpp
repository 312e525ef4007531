/*
 * Builds a two-part header widget: a flat group box for a title above a borderless box with a
 * small icon and a rich-text label holding a link. The constructor creates the widgets and ends
 * with retranslateUi, which changeEvent runs again when the language changes. The turning picture
 * is made on the first call of rotateImage, tied to the icon label, and deleted with the header.
 */
#include "gui/CSideWindowVersionHeader.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "ZQ2DataModules/CAppIcons.h"
#include "gui/CRotateImage.h"
#include "gui/GuiResources.h"

namespace {
constexpr int IconBusy = 121;
constexpr int TurnMs = 3600;
} // namespace

CSideWindowVersionHeader::CSideWindowVersionHeader(QWidget *parent)
    : QWidget(parent)
{
    // Has to run before the pixmap below is loaded: a ":/" path whose resource is not registered
    // gives a null pixmap.
    initGuiResources();
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CSideWindowVersionHeader"));
    resize(408, 64);
    setWindowTitle(QStringLiteral("CSideWindowVersionHeader"));
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(0, 15, 0, 0);
    groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setFlat(true);
    groupBox->setStyleSheet(QString());
    verticalLayout->addWidget(groupBox);
    grBxPublic = new QGroupBox(this);
    grBxPublic->setObjectName(QStringLiteral("grBxPublic"));
    grBxPublic->setStyleSheet(QStringLiteral("/*#DefaultBorderGroupBox#*/\nQGroupBox{border:none;}\n/*##*/"));
    gridLayout_17 = new QGridLayout(grBxPublic);
    gridLayout_17->setObjectName(QStringLiteral("gridLayout_17"));
    gridLayout_17->setSpacing(3);
    gridLayout_17->setContentsMargins(0, 0, 0, 0);
    lblPublicIcon = new QLabel(grBxPublic);
    lblPublicIcon->setObjectName(QStringLiteral("lblPublicIcon"));
    lblPublicIcon->setFixedSize(20, 20);
    lblPublicIcon->setPixmap(QPixmap(QStringLiteral(":/images/icons/images/published.png")));
    lblPublicIcon->setScaledContents(true);
    gridLayout_17->addWidget(lblPublicIcon, 0, 0);
    lblPublic = new QLabel(grBxPublic);
    lblPublic->setObjectName(QStringLiteral("lblPublic"));
    lblPublic->setWordWrap(true);
    lblPublic->setTextFormat(Qt::RichText);
    lblPublic->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // The pane opens links itself, after checking them.
    lblPublic->setOpenExternalLinks(false);
    gridLayout_17->addWidget(lblPublic, 0, 1);
    // Row 1 takes up spare height, so the icon and text stay at the top.
    gridLayout_17->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 1);
    verticalLayout->addWidget(grBxPublic);
    retranslateUi();
}

CSideWindowVersionHeader::~CSideWindowVersionHeader()
{
    // Runs before QWidget destroys its children, so lblPublicIcon still exists here. If
    // rotateImage was never called, the pointer is null and the delete does nothing.
    delete m_RotateImage;
}

// Puts back the bare texts: an empty title and a sentence with %1 and %2 still open. A title, name
// or link filled in from outside is lost on a language change and has to be filled in again.
void CSideWindowVersionHeader::retranslateUi()
{
    groupBox->setTitle(QString());
    lblPublic->setText(tr("<p>This version is published under <a href=\"%2\"><span style=\" text-decoration: "
                          "underline; color:#0057ae;\">%1</span></a></p>"));
}

void CSideWindowVersionHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

CRotateImage *CSideWindowVersionHeader::rotateImage()
{
    if (!m_RotateImage)
        m_RotateImage = new CRotateImage(lblPublicIcon, sAppIcons()->getPixmap(IconBusy), CRotateImage::EaseInOutCurve,
                                         TurnMs);
    return m_RotateImage;
}
