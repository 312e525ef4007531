/*
 * Shows one comment in a grid: the author's name and the date side by side, and the comment text
 * below them across the full width. The constructor receives all the data and fills the labels
 * once. Afterwards only the author line changes: changeEvent rebuilds it through retranslateUi
 * from the name kept in m_UserName.
 */
#include "gui/CSideWindowVersionInfoCommentIndexWidget.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

#include "core/CGlobal.h"
#include "core/CUserManager.h"
#include "gui/CGuiHelper.h"
#include "gui/PeerText.h"
#include "gui/StyleSheetSections.h"

namespace {
const char *const UserStyle = "/*#FontsTextActive#*/\nQLabel{color:#4a609b;}\n/*##*/";
} // namespace

CSideWindowVersionInfoCommentIndexWidget::CSideWindowVersionInfoCommentIndexWidget(const QString &comment,
                                                                                 quint32 spaceID,
                                                                                 quint32 creatorDeviceID,
                                                                                 const QDateTime &created,
                                                                                 QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CSideWindowVersionInfoCommentIndexWidget"));
    resize(321, 52);
    setWindowTitle(QStringLiteral("Form"));
    setAutoFillBackground(false);
    // Applies to the child labels too; the sheet set on the name and date labels themselves takes
    // precedence over it.
    setStyleSheet(StyleSheetSections::styleSheet({ QStringLiteral("Global") }));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(10);
    gridLayout->setVerticalSpacing(0);
    gridLayout->addItem(new QSpacerItem(0, 0), 0, 0, 1, 1);
    // Names come from other members: plain text, never a link.
    lblUsername = new QLabel(this);
    lblUsername->setObjectName(QStringLiteral("lblUsername"));
    lblUsername->setStyleSheet(QString::fromLatin1(UserStyle));
    lblUsername->setIndent(5);
    lblUsername->setTextFormat(Qt::PlainText);
    lblUsername->setTextInteractionFlags(Qt::TextSelectableByMouse);
    gridLayout->addWidget(lblUsername, 1, 0, 1, 1);
    lblDate = new QLabel(this);
    lblDate->setObjectName(QStringLiteral("lblDate"));
    lblDate->setLayoutDirection(Qt::RightToLeft);
    lblDate->setStyleSheet(QString::fromLatin1(UserStyle));
    lblDate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblDate->setIndent(0);
    lblDate->setTextFormat(Qt::PlainText);
    lblDate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    gridLayout->addWidget(lblDate, 1, 1, 1, 1);
    // The expanding column takes the spare width, which keeps the name and the date together
    // instead of spreading them over the row.
    gridLayout->addItem(new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2, 1, 1);
    gridLayout->addItem(new QSpacerItem(0, 0), 2, 0, 1, 2);
    lblComment = new QLabel(this);
    lblComment->setObjectName(QStringLiteral("lblComment"));
    lblComment->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblComment->setWordWrap(true);
    lblComment->setMargin(5);
    lblComment->setIndent(0);
    // The comment escaped, its web addresses as links; the pane decides
    // which links open.
    lblComment->setTextFormat(Qt::RichText);
    lblComment->setOpenExternalLinks(false);
    // The keyboard flags let Tab reach the label and its links. Activating a link only emits
    // linkActivated, because opening is switched off above.
    lblComment->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                        | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    gridLayout->addWidget(lblComment, 3, 0, 1, 3);

    // A time given in UTC is shown in the reader's zone: 12:00 UTC reads 14:00 at UTC+2. The text
    // is made once and is not formatted again on a language change.
    lblDate->setText(CGuiHelper::formatDateTime(created.toLocalTime()));
    lblComment->setText(PeerText::linkedHtml(comment));
    // Looked up before retranslateUi, which reads m_UserName. The name is kept as it was at this
    // moment, so a later rename does not show in an existing widget.
    m_UserName = sUserManager()->getUserNameByDeviceID(spaceID, creatorDeviceID);
    retranslateUi();
}

void CSideWindowVersionInfoCommentIndexWidget::retranslateUi()
{
    // The name goes in after translation and in a single arg() call, so a "%1" inside a name is
    // not replaced again.
    lblUsername->setText(tr("Comment by %1 :").arg(PeerText::displayForm(m_UserName)));
}

void CSideWindowVersionInfoCommentIndexWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}
