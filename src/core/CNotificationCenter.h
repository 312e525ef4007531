#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <memory>

#include "core/CMessageText.h"
#include "core/CNotification.h"
#include "core/CNotificationCache.h"
#include "core/CNotificationEvent.h"
#include "kernel/CSingleton.h"
#include "misc/CClockTimer.h"

class CNotificationCheckTask;

// The process-wide collector of notification events. Keeps events per type,
// closes a batch 10 to 20 s after its last event (120 s after its first at
// the latest), publishes at most notification-count entries (single events
// while they fit, else summaries by type, group and category) and announces
// them with newNotifications(). Categories chosen for e-mail go out as a
// digest at most every ten minutes.
class CNotificationCenter : public QObject, public CSingleton<CNotificationCenter>
{
    Q_OBJECT

public:
    static const int QuietPeriodMs = 10000;
    static const int BatchLimitMs = 120000;
    static const int EmailPeriodMs = 600000;

    CNotificationCenter();
    ~CNotificationCenter() override;

    void addEvent(const CNotificationEvent &event);
    QList<CNotification> getNotifications();
    void removeNotification(const CNotification &notification);
    void check();

signals:
    void newNotifications();

private:
    // What a flush leaves to do once the mutex is released.
    struct FlushResult
    {
        bool publish = false;
        QString digest;
    };

    void updateSettingsLocked();
    bool isShown(int type, int mask) const;
    bool isShown(int type) const { return isShown(type, m_DisplayCategories); }
    bool isMailed(int type) const { return isShown(type, m_EmailCategories); }
    FlushResult flushLocked();
    QList<CNotification> singleEventList(bool *complete) const;
    void appendGroupNotification(const QSet<int> &group, QList<CNotification> *list) const;
    QString buildDigestLocked();
    // Outside the mutex: sends the digest and announces the list.
    void completeFlush(const FlushResult &result);
    static int readCount();

    QMutex m_Mutex;
    int m_NotificationCount;
    bool m_Modified = false;
    int m_DisplayCategories;
    int m_EmailCategories;
    QMap<int, CNotificationCache> m_Cache;
    QList<CNotification> m_Notifications;
    QString m_EmailText;
    QList<QList<QSet<int>>> m_Levels;
    QHash<QSet<int>, CMessageText> m_GroupMessageTexts;
    CClockTimer m_LastEventTimer;
    CClockTimer m_FirstEventTimer;
    CClockTimer m_EmailTimer;
    CClockTimer m_ReminderTimer;
    std::unique_ptr<CNotificationCheckTask> m_CheckTask;
};

CNotificationCenter *sNotificationCenter();
