#pragma once

#include <QDateTime>
#include <QList>

#include "core/CNotificationEvent.h"

// The events of one notification type: the newest ones kept (at most the
// notification count), plus counts of all events for display and for the
// next digest mail.
class CNotificationCache
{
public:
    CNotificationCache() = default;
    CNotificationCache(int maxEvents, bool shown, bool mailed, const CNotificationEvent &event);
    virtual ~CNotificationCache();
    CNotificationCache(const CNotificationCache &) = default;
    CNotificationCache &operator=(const CNotificationCache &) = default;

    bool operator==(const CNotificationCache &other) const;
    bool operator!=(const CNotificationCache &other) const { return !(*this == other); }

    int getType() const { return m_Type; }
    QList<CNotificationEvent> getEvents() const { return m_Events; }
    QDateTime getTimeStamp() const { return m_TimeStamp; }
    quint32 getTotalCount() const { return m_TotalCount; }
    int getMailCount() const { return m_MailCount; }
    int getMaxEvents() const { return m_MaxEvents; }
    bool isMailEnabled() const { return m_MailEnabled; }
    bool isDisplayEnabled() const { return m_DisplayEnabled; }

    void addEvent(const CNotificationEvent &event);
    void removeEvents(const QList<CNotificationEvent> &events, quint32 count);
    void setMaxEvents(int maxEvents);
    void setDisplayEnabled(bool enabled);
    void setMailEnabled(bool enabled);
    // The digest part of this type; marks the events it lists as mailed and
    // resets the mail count.
    QString getMailText();

private:
    // At least one event is held whatever the setting says.
    int heldLimit() const { return qMax(1, m_MaxEvents); }

    int m_Type = 0;
    QList<CNotificationEvent> m_Events;
    QDateTime m_TimeStamp;
    quint32 m_TotalCount = 0;
    QDateTime m_MailTimeStamp;
    int m_MailCount = 0;
    int m_MaxEvents = 0;
    bool m_MailEnabled = false;
    bool m_DisplayEnabled = false;
};
