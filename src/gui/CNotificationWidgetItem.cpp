/*
 * Builds one fixed-size row from a notification and lets the user dismiss it. The constructor
 * creates the widgets first, then fills in the texts and connects the signals, since both need the
 * widgets to exist. The row points back to its container without owning it: closing asks the
 * container to drop and delete the row, then tells the notification centre to remove the entry.
 */
#include "gui/CNotificationWidgetItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/CGlobal.h"
#include "core/CNotificationCenter.h"
#include "gui/CClickableFrame.h"
#include "gui/CElidedLabel.h"
#include "gui/CGuiHelper.h"
#include "gui/CNotificationWidgetItemContainer.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

namespace {
const char *const TextStyle = "QLabel{font-size:9px; color:#4a609b;}";
constexpr qint64 OlderMs = 60000;
} // namespace

CNotificationWidgetItem::CNotificationWidgetItem(QWidget *parent, CNotificationWidgetItemContainer *container,
                                                 const CNotification &notification)
    : QWidget(parent)
    , m_Container(container)
    , m_Notification(notification)
{
    setupUi();
    const QDateTime time = notification.getTimeStamp().toLocalTime();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch());
    const bool today = time.date() == now.toLocalTime().date();
    const bool older = time.msecsTo(now) > OlderMs;
    const QString timeText = CGuiHelper::formatTime(time.time());
    // An entry from another day gets "since", and so does a summary more than 60000 ms old. A
    // summary stamped 14:05:00 still shows the bare time at 14:06:00, when exactly 60000 ms have
    // passed, and "since" one millisecond later. An ordinary entry from today keeps the bare time
    // at any age.
    lblTime->setText(!today || (notification.isSummary() && older) ? tr("since %1").arg(timeText) : timeText);
    if (today) {
        lblDate->clear();
        lblDate->hide();
    } else {
        lblDate->setText(CGuiHelper::formatDate(time.date()));
        lblDate->show();
    }
    lblNotification->setElideMode(Qt::ElideRight);
    lblNotification->setText(notification.getText());
    updateGeometry();
    adjustSize();
    connect(puBnCancel, &QPushButton::clicked, this, &CNotificationWidgetItem::onClose);
    connect(frameNotification, &CClickableFrame::doubleClicked, this, &CNotificationWidgetItem::onDoubleClick);
}

void CNotificationWidgetItem::setupUi()
{
    setObjectName(QStringLiteral("NotificationWidgetItem"));
    // The width is the window's fixed 300 less the one-pixel side margins of the item frame. The
    // height is the 39 of the clickable frame plus one pixel for the separator line.
    setFixedSize(298, 40);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    frameNotification = new CClickableFrame(this);
    frameNotification->setObjectName(QStringLiteral("frameNotification"));
    frameNotification->setFixedHeight(39);
    // The object name confines the hover background to this frame. QLabel derives from QFrame, so
    // a bare QFrame selector would also colour each label separately.
    frameNotification->setStyleSheet(QStringLiteral(
        "QFrame#frameNotification:hover{background-color:qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dae0ef, "
        "stop:1 #aab6d2);}"));
    auto *row = new QHBoxLayout(frameNotification);
    row->setSpacing(5);
    row->setContentsMargins(0, 1, 2, 0);
    auto *times = new QVBoxLayout;
    times->setContentsMargins(5, 0, 0, 0);
    lblTime = new QLabel(frameNotification);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblDate = new QLabel(frameNotification);
    lblDate->setObjectName(QStringLiteral("lblDate"));
    for (QLabel *label : { lblTime, lblDate }) {
        label->setStyleSheet(QString::fromLatin1(TextStyle));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(true);
        // A QLabel without text interaction ignores mouse events, so a double click on it travels
        // up to the clickable frame.
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        times->addWidget(label);
    }
    row->addLayout(times);
    // Texts of the notification centre hold names from peers: plain text.
    lblNotification = new CElidedLabel(frameNotification);
    lblNotification->setObjectName(QStringLiteral("lblNotification"));
    lblNotification->setStyleSheet(QString::fromLatin1(TextStyle));
    lblNotification->setMinimumHeight(25);
    lblNotification->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblNotification->setWordWrap(true);
    lblNotification->setTextFormat(Qt::PlainText);
    lblNotification->setTextInteractionFlags(Qt::NoTextInteraction);
    lblNotification->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(lblNotification, 1);
    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 6, 1);
    buttons->addStretch();
    puBnCancel = new QPushButton(frameNotification);
    puBnCancel->setObjectName(QStringLiteral("puBnCancel"));
    puBnCancel->setFixedSize(15, 15);
    puBnCancel->setStyleSheet(QStringLiteral(
        "QPushButton{border:none; image:url(:/misc/icons/buttons/misc/cancel_history.png);}"));
    buttons->addWidget(puBnCancel);
    buttons->addStretch();
    row->addLayout(buttons);
    outer->addWidget(frameNotification);
    line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("border:1px solid #d5d4d4;"));
    outer->addWidget(line);
}

void CNotificationWidgetItem::onClose()
{
    if (!m_Container) {
        ZQ_ASSERT(m_Container);
        return;
    }
    // removeItem schedules this row for deletion, so the value is copied first and the call to the
    // centre does not depend on the member. The deletion has to be deferred because this slot runs
    // inside the clicked signal of the row's own button.
    const CNotification notification = m_Notification;
    m_Container->removeItem(this);
    sNotificationCenter()->removeNotification(notification);
}

void CNotificationWidgetItem::onDoubleClick() {}
