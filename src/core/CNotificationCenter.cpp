/*
 * Gathers events in one cache per type and turns them into a short published list and a digest
 * text. addEvent(), check() and getNotifications() work alike: under m_Mutex they first apply
 * changed settings and may call flushLocked(), then they release the mutex and hand its result to
 * completeFlush(), which sends and signals. flushLocked() tries single events first and then
 * coarser summaries until the list fits. Published entries carry snapshots of their caches, which
 * removeNotification() subtracts from the live ones. m_Modified tells a flush whether the list has
 * to be rebuilt.
 */
#include "core/CNotificationCenter.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <algorithm>

#include "core/CNotificationCheckTask.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

CNotificationCenter *sNotificationCenter()
{
    return CNotificationCenter::instance();
}

namespace {

int readSetting(int id)
{
    return static_cast<int>(sSettings()->getInt(id));
}

} // namespace

CNotificationCenter::CNotificationCenter()
    : m_NotificationCount(readCount())
    , m_DisplayCategories(readSetting(SettingID::DisplayNotificationCategories))
    , m_EmailCategories(readSetting(SettingID::EmailNotificationCategories))
    , m_CheckTask(new CNotificationCheckTask(this))
{
    // Queued, so the switch board gets the signal from its own thread's event loop and not inside
    // the call that caused it.
    const bool connect_result = connect(this, &CNotificationCenter::newNotifications, sSwitchBoard(),
                                        &CSwitchBoard::newNotifications, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);

    using E = CNotificationEvent;
    QList<QSet<int>> level1;
    const QMetaEnum types = QMetaEnum::fromType<E::NotificationEventType>();
    for (int i = 0; i < types.keyCount(); ++i) {
        const int type = types.value(i);
        if (type == 0)
            continue;
        const QSet<int> set { type };
        level1 << set;
        // The first text stored for a set of types wins, and types go in before categories and
        // groups. The comments category holds the single type NET_CommentReceived, so its set is
        // already present by then and keeps the type's text.
        if (!m_GroupMessageTexts.contains(set))
            m_GroupMessageTexts.insert(set, CMessageText(CMessageText::MT_Type, type));
    }
    const QMetaEnum categories = QMetaEnum::fromType<E::NotificationCategory>();
    for (int i = 0; i < categories.keyCount(); ++i) {
        const int category = categories.value(i);
        if (category < 1 || category > 13)
            continue;
        const QSet<int> set = E::getCategoryTypes(category);
        if (!m_GroupMessageTexts.contains(set))
            m_GroupMessageTexts.insert(set, CMessageText(CMessageText::MT_Category, category));
    }
    const QMetaEnum groups = QMetaEnum::fromType<E::NotificationEventGroup>();
    for (int i = 0; i < groups.keyCount(); ++i) {
        const int group = groups.value(i);
        if (group == 0)
            continue;
        const QSet<int> set = E::getGroupTypes(group);
        if (!m_GroupMessageTexts.contains(set))
            m_GroupMessageTexts.insert(set, CMessageText(CMessageText::MT_Group, group));
    }
    // The groups leave out the types whose group is NEG_Undefined, so the files and comments
    // categories stand in for them; otherwise new files, versions and comments would vanish from
    // this level.
    const QList<QSet<int>> level2 { E::getGroupTypes(E::NEG_Conflicts),     E::getGroupTypes(E::NEG_Errors),
                                    E::getGroupTypes(E::NEG_Invitations),   E::getGroupTypes(E::NEG_ServerAccess),
                                    E::getGroupTypes(E::NEG_Members),       E::getGroupTypes(E::NEG_NotificationEMail),
                                    E::getCategoryTypes(E::NC_FilesAndVersions), E::getCategoryTypes(E::NC_Comments) };
    const QList<QSet<int>> level3 { E::getCategoryTypes(E::NC_ConflictsAndErrors),
                                    E::getCategoryTypes(E::NC_InvitationsAndMembers),
                                    E::getCategoryTypes(E::NC_FilesAndVersions), E::getCategoryTypes(E::NC_Comments) };
    m_Levels << level1 << level2 << level3;

    m_CheckTask->schedule(CNotificationCheckTask::IntervalMs);
}

CNotificationCenter::~CNotificationCenter()
{
    // The task calls back into this object, so it goes before the mutex, caches and timers that
    // check() uses.
    m_CheckTask.reset();
}

int CNotificationCenter::readCount()
{
    const int count = readSetting(SettingID::NotificationCount);
    if (count < 1)
        ZQ_WARNING << "notification-count below 1 taken as 1:" << count;
    return qMax(1, count);
}

bool CNotificationCenter::isShown(int type, int mask) const
{
    const int category = CNotificationEvent::getCategory(type);
    if (category == CNotificationEvent::NC_None)
        return mask == 0;
    // All bits of the category must be in the mask: for a category value of 6 a mask of 4 gives 4
    // and fails, a mask of 7 gives 6 and passes.
    return (mask & category) == category;
}

// Expects m_Mutex to be held. Its callers run it first, so changed settings take effect at the
// next event, check or list request.
void CNotificationCenter::updateSettingsLocked()
{
    const int count = readCount();
    if (count != m_NotificationCount) {
        for (CNotificationCache &cache : m_Cache)
            cache.setMaxEvents(count);
        m_Modified = true;
        m_NotificationCount = count;
    }
    const int display = readSetting(SettingID::DisplayNotificationCategories);
    const int email = readSetting(SettingID::EmailNotificationCategories);
    if (display != m_DisplayCategories || email != m_EmailCategories) {
        for (auto it = m_Cache.begin(); it != m_Cache.end();) {
            const bool shown = isShown(it.key(), display);
            const bool mailed = isShown(it.key(), email);
            // Neither the list nor the digest uses this type any more, so its events and counts
            // go. erase() returns the next entry, which is why the loop does not step on.
            if (!shown && !mailed) {
                it = m_Cache.erase(it);
                m_Modified = true;
                continue;
            }
            if (shown != it->isDisplayEnabled() || mailed != it->isMailEnabled()) {
                m_Modified = true;
                it->setMailEnabled(mailed);
                it->setDisplayEnabled(shown);
            }
            ++it;
        }
        m_DisplayCategories = display;
        m_EmailCategories = email;
    }
    if (m_EmailCategories == 0)
        m_EmailText.clear();
    // A timer left running would be measured against 0 ms in check() and cause a flush at each
    // tick.
    if (readSetting(SettingID::NotificationReminderInterval) == 0)
        m_ReminderTimer.invalidate();
}

void CNotificationCenter::addEvent(const CNotificationEvent &event)
{
    FlushResult result;
    {
        QMutexLocker locker(&m_Mutex);
        updateSettingsLocked();
        const int type = event.getType();
        if (type == CNotificationEvent::NET_Undefined)
            return;
        const bool shown = isShown(type);
        const bool mailed = isMailed(type);
        if (!shown && !mailed)
            return;
        auto it = m_Cache.find(type);
        if (it != m_Cache.end())
            it->addEvent(event);
        else
            m_Cache.insert(type, CNotificationCache(m_NotificationCount, shown, mailed, event));
        m_Modified = true;

        // The gap is measured before the restart, and the new event is already in its cache, so
        // the flush includes it. With events at 0, 4 and 15 s the third finds a gap of 11 s and
        // closes the batch.
        bool flushDue = m_LastEventTimer.hasRunFor(QuietPeriodMs);
        m_LastEventTimer.restart();
        // A stream of events without a 10 s gap would keep the batch open, so the time since the
        // first event forces a flush after 120 s.
        if (m_FirstEventTimer.isValid()) {
            if (m_FirstEventTimer.hasRunFor(BatchLimitMs))
                flushDue = true;
        } else {
            m_FirstEventTimer.start();
        }
        if (m_EmailTimer.hasRunFor(EmailPeriodMs)) {
            result = flushLocked();
        } else {
            // The digest period starts with an event, not at program start, and flushLocked()
            // stops it again once it has run out.
            if (!m_EmailTimer.isValid())
                m_EmailTimer.start();
            if (flushDue)
                result = flushLocked();
        }
    }
    completeFlush(result);
}

void CNotificationCenter::check()
{
    FlushResult result;
    {
        QMutexLocker locker(&m_Mutex);
        updateSettingsLocked();
        // Widened before the multiplication, since minutes times 60000 leaves the int range from
        // 35792 minutes on.
        const qint64 reminderMs = qint64(readSetting(SettingID::NotificationReminderInterval)) * 60000;
        if (m_LastEventTimer.hasRunFor(QuietPeriodMs) || m_FirstEventTimer.hasRunFor(BatchLimitMs)
            || m_EmailTimer.hasRunFor(EmailPeriodMs) || m_ReminderTimer.hasRunFor(reminderMs))
            result = flushLocked();
    }
    completeFlush(result);
}

QList<CNotification> CNotificationCenter::getNotifications()
{
    FlushResult result;
    QList<CNotification> notifications;
    {
        QMutexLocker locker(&m_Mutex);
        updateSettingsLocked();
        // Callers need not wait for the batch to close: pending changes are built into the list
        // right away. The flush clears m_Modified, so a slot that asks for the list after the
        // signal does not by itself set off another one.
        if (m_Modified)
            result = flushLocked();
        notifications = m_Notifications;
    }
    completeFlush(result);
    return notifications;
}

void CNotificationCenter::removeNotification(const CNotification &notification)
{
    QMutexLocker locker(&m_Mutex);
    const QMap<int, CNotificationCache> caches = notification.getCaches();
    for (auto it = caches.constBegin(); it != caches.constEnd(); ++it) {
        auto own = m_Cache.find(it.key());
        // Subtracts what the entry showed, not the whole cache. If it counted 5 events and 2 more
        // came since, the live total goes from 7 to 2 and those 2 stay for the next list.
        if (own != m_Cache.end())
            own->removeEvents(it->getEvents(), it->getTotalCount());
    }
    m_Notifications.removeAll(notification);
    m_Modified = true;
}

// Expects m_Mutex to be held. It neither sends nor signals; the result tells completeFlush() what
// to do after the mutex is released.
CNotificationCenter::FlushResult CNotificationCenter::flushLocked()
{
    FlushResult result;
    m_LastEventTimer.invalidate();
    if (m_FirstEventTimer.hasRunFor(BatchLimitMs))
        m_FirstEventTimer.invalidate();
    const int reminderInterval = readSetting(SettingID::NotificationReminderInterval);
    const bool reminderDue = reminderInterval > 0 && m_ReminderTimer.hasRunFor(qint64(reminderInterval) * 60000);
    if (reminderDue)
        m_ReminderTimer.invalidate();
    if (m_EmailTimer.hasRunFor(EmailPeriodMs)) {
        m_EmailTimer.invalidate();
        const bool anyMail = std::any_of(m_Cache.cbegin(), m_Cache.cend(),
                                         [](const CNotificationCache &cache) { return cache.getMailCount() != 0; });
        if (anyMail) {
            m_EmailText = buildDigestLocked();
            result.digest = m_EmailText;
        }
    }
    bool changed = false;
    if (m_Modified) {
        bool complete = false;
        QList<CNotification> notificationList = singleEventList(&complete);
        // An incomplete list may come back empty and look as if it fits, hence the second test.
        if (notificationList.size() > m_NotificationCount || !complete) {
            // Goes from fine to coarse and takes the first level that fits. With room for 5
            // entries, 8 events of 6 types fit neither singly nor by type; if they fall into 3
            // groups, the second level is used.
            for (const QList<QSet<int>> &level : qAsConst(m_Levels)) {
                notificationList.clear();
                for (const QSet<int> &group : level) {
                    appendGroupNotification(group, &notificationList);
                    if (notificationList.size() > m_NotificationCount)
                        break;
                }
                if (notificationList.size() <= m_NotificationCount)
                    break;
            }
        }
        ZQ_ASSERT(notificationList.size() <= m_NotificationCount);
        m_Modified = false;
        std::stable_sort(notificationList.begin(), notificationList.end(),
                         [](const CNotification &a, const CNotification &b) { return a.getTimeStamp() > b.getTimeStamp(); });
        if (notificationList != m_Notifications) {
            m_Notifications = notificationList;
            changed = true;
        }
    }
    // An emptied list is stored without a signal. Each announcement restarts the reminder period,
    // so a reminder is timed from the latest one.
    if (!m_Notifications.isEmpty() && (changed || reminderDue)) {
        result.publish = true;
        if (reminderInterval > 0)
            m_ReminderTimer.restart();
    }
    return result;
}

QList<CNotification> CNotificationCenter::singleEventList(bool *complete) const
{
    QList<CNotification> list;
    for (auto it = m_Cache.constBegin(); it != m_Cache.constEnd(); ++it) {
        if (!isShown(it.key()) || it->getTotalCount() == 0)
            continue;
        // More events counted than the cache may hold means that some are no longer there to list,
        // as with 4 counted and a limit of 3. qMax() keeps a negative limit from turning into a
        // huge unsigned one.
        if (quint32(qMax(0, it->getMaxEvents())) < it->getTotalCount()) {
            *complete = false;
            return QList<CNotification>();
        }
        const bool mailed = isMailed(it.key());
        for (const CNotificationEvent &event : it->getEvents()) {
            QMap<int, CNotificationCache> caches;
            // The snapshot holds one event and a total of 1, so removing this entry takes away
            // just this event.
            caches.insert(it.key(), CNotificationCache(m_NotificationCount, true, mailed, event));
            list << CNotification(event.getText(false), event.getTimeStamp(), caches);
            if (list.size() > m_NotificationCount)
                break;
        }
        if (list.size() > m_NotificationCount)
            break;
    }
    *complete = list.size() <= m_NotificationCount;
    return list;
}

void CNotificationCenter::appendGroupNotification(const QSet<int> &group, QList<CNotification> *list) const
{
    ZQ_ASSERT(!group.isEmpty());
    if (group.isEmpty())
        return;
    QMap<int, quint32> counts;
    for (int t : group) {
        if (isShown(t) && m_Cache.contains(t))
            counts.insert(t, m_Cache.value(t).getTotalCount());
    }
    if (counts.isEmpty())
        return;
    if (counts.size() == 1) {
        const int t = counts.firstKey();
        const quint32 count = counts.first();
        if (count == 0)
            return;
        // A single event shows its own text with its names instead of a count; two or more fall
        // through to the summary.
        if (count == 1) {
            ZQ_ASSERT(m_Cache.contains(t));
            const CNotificationCache cache = m_Cache.value(t);
            const QList<CNotificationEvent> events = cache.getEvents();
            ZQ_ASSERT((events.size() == 1));
            if (events.size() != 1)
                return;
            list->append(CNotification(events.first().getText(false), events.first().getTimeStamp(), { { t, cache } }));
            return;
        }
    }
    quint32 total = 0;
    QDateTime earliest;
    QMap<int, CNotificationCache> caches;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() == 0)
            continue;
        const CNotificationCache c = m_Cache.value(it.key());
        total += it.value();
        ZQ_ASSERT(!c.getTimeStamp().isNull());
        if (!c.getTimeStamp().isNull() && (earliest.isNull() || c.getTimeStamp() < earliest))
            earliest = c.getTimeStamp();
        caches.insert(it.key(), c);
    }
    if (caches.isEmpty())
        return;
    // The lookup needs exactly a set entered by the constructor. A new set in m_Levels needs its
    // text there too, or its events drop out of the list.
    ZQ_ASSERT(m_GroupMessageTexts.contains(group));
    if (!m_GroupMessageTexts.contains(group))
        return;
    const QString msg = m_GroupMessageTexts.value(group).getText(int(total));
    if (msg.isEmpty())
        return;
    const CNotification n(msg, earliest, caches);
    ZQ_ASSERT(n.isValid());
    list->append(n);
}

QString CNotificationCenter::buildDigestLocked()
{
    QStringList parts;
    for (CNotificationCache &cache : m_Cache) {
        const QString text = cache.getMailText();
        if (text.isEmpty())
            continue;
        if (!parts.isEmpty())
            parts << QString(40, QLatin1Char('_')) << QString();
        parts << text;
    }
    return parts.join(QLatin1Char('\n'));
}

void CNotificationCenter::completeFlush(const FlushResult &result)
{
    // Sending stores a database row (global database lock); addEvent may be
    // called inside a transaction, so the mutex is never held across it.
    if (!result.digest.isEmpty()) {
        ICoreRegServer *regServer = ICoreRegServer::current();
        const bool sent = regServer
            && regServer->sendMessage(0, 0, 0, result.digest, { regServer->getUserName() },
                                      QCoreApplication::translate("CNotificationCenter", "Korvalink Notification"));
        if (sent) {
            QMutexLocker locker(&m_Mutex);
            // The mutex was free during sending, so another thread may have stored a newer digest,
            // which must stay.
            if (m_EmailText == result.digest)
                m_EmailText.clear();
        } else {
            ZQ_WARNING << "notification digest not sent; kept for the next digest";
        }
    }
    // Emitted without the mutex, since a directly connected slot that calls getNotifications()
    // would lock it a second time and hang.
    if (result.publish)
        emit newNotifications();
}
