/*
 * Collects the events of a single type and keeps separate counts for the list on screen and for
 * the digest mail. addEvent() folds repeats into the held event and puts new ones at the front, so
 * the list runs from newest to oldest and trimming takes from its tail. removeEvents() takes back
 * what a snapshot showed, while getMailText() uses up the mail count and marks the events it
 * lists.
 */
#include "core/CNotificationCache.h"

#include <QCoreApplication>
#include <QLocale>

#include "misc/CClock.h"
#include "misc/CDateTimeHelper.h"
#include "threading/logging/CLogStream.h"

CNotificationCache::CNotificationCache(int maxEvents, bool shown, bool mailed, const CNotificationEvent &event)
    : m_Type(event.getType())
    , m_Events({ event })
    , m_TimeStamp(event.getTimeStamp())
    , m_TotalCount(shown ? 1 : 0)
    , m_MaxEvents(maxEvents)
    , m_MailEnabled(mailed)
    , m_DisplayEnabled(shown)
{
    // An event that already went out in a digest is not counted for mail again.
    if (mailed && !event.isMailed()) {
        m_MailCount = 1;
        m_MailTimeStamp = event.getTimeStamp();
    }
}

CNotificationCache::~CNotificationCache() = default;

bool CNotificationCache::operator==(const CNotificationCache &other) const
{
    return m_Type == other.m_Type && m_Events == other.m_Events && m_TimeStamp == other.m_TimeStamp
        && m_TotalCount == other.m_TotalCount && m_MailTimeStamp == other.m_MailTimeStamp
        && m_MailCount == other.m_MailCount && m_MaxEvents == other.m_MaxEvents
        && m_MailEnabled == other.m_MailEnabled && m_DisplayEnabled == other.m_DisplayEnabled;
}

void CNotificationCache::addEvent(const CNotificationEvent &event)
{
    for (CNotificationEvent &kept : m_Events) {
        if (kept == event)
            return;
        // A repeat that differs just in its sequence number refreshes the held event's time and
        // leaves the counts alone, so ten equal failures in a row count as one.
        if (kept.getType() == event.getType() && kept.getSpaceName() == event.getSpaceName()
            && kept.getFilePath() == event.getFilePath() && kept.getUserName() == event.getUserName()
            && kept.getDetail() == event.getDetail()) {
            kept.setTimeStamp(event.getTimeStamp());
            return;
        }
    }
    if (m_Type == 0)
        m_Type = event.getType();
    ZQ_ASSERT((event.getType() == m_Type));
    if (event.getType() != m_Type)
        return;
    // Room is made before the insert: with a limit of 3 and 3 held, the oldest goes and the new
    // one makes 3 again.
    while (m_Events.size() >= heldLimit())
        m_Events.removeLast();
    m_Events.prepend(event);
    ++m_TotalCount;
    if (m_MailEnabled) {
        ++m_MailCount;
        if (m_MailTimeStamp.isNull())
            m_MailTimeStamp = event.getTimeStamp();
    }
    if (m_TimeStamp.isNull())
        m_TimeStamp = event.getTimeStamp();
}

void CNotificationCache::removeEvents(const QList<CNotificationEvent> &events, quint32 count)
{
    for (const CNotificationEvent &event : events)
        m_Events.removeAll(event);
    ZQ_ASSERT(m_TotalCount >= count);
    // The total is unsigned, so taking off too much must end at 0 instead of wrapping: 5 minus 3
    // leaves 2, 2 minus 3 leaves 0.
    m_TotalCount = m_TotalCount >= count ? m_TotalCount - count : 0;
    ZQ_ASSERT(m_Events.size() <= (int)m_TotalCount);
    if (count != 0 && !m_Events.isEmpty())
        m_TimeStamp = m_Events.last().getTimeStamp();
    else
        m_TimeStamp = QDateTime();
}

void CNotificationCache::setMaxEvents(int maxEvents)
{
    m_MaxEvents = maxEvents;
    while (m_Events.size() > heldLimit())
        m_Events.removeLast();
}

void CNotificationCache::setDisplayEnabled(bool enabled)
{
    // The events stay held, since the digest may still have to list them.
    if (!enabled) {
        m_TotalCount = 0;
        m_TimeStamp = QDateTime();
    }
    m_DisplayEnabled = enabled;
}

void CNotificationCache::setMailEnabled(bool enabled)
{
    if (!enabled) {
        m_MailCount = 0;
        m_MailTimeStamp = QDateTime();
    }
    m_MailEnabled = enabled;
}

QString CNotificationCache::getMailText()
{
    if (m_MailCount == 0)
        return QString();
    const QLocale locale = QLocale::system();
    const QDateTime now = CClock::currentDateTime();
    QString header;
    if (m_MailTimeStamp.date() == now.date()) {
        const QString time = CDateTimeHelper::removeSeconds(locale.timeFormat(QLocale::ShortFormat));
        header = QStringLiteral("%1 %2 - %3")
                     .arg(locale.toString(m_MailTimeStamp.date(), QLocale::LongFormat),
                          locale.toString(m_MailTimeStamp.time(), time), locale.toString(now.time(), time));
    } else {
        const QString format = CDateTimeHelper::removeSeconds(locale.dateTimeFormat(QLocale::LongFormat));
        header = QStringLiteral("%1 - %2").arg(locale.toString(m_MailTimeStamp, format), locale.toString(now, format));
    }
    QStringList lines;
    // The mail count includes events already pushed out of the list: with 7 counted and 3 held,
    // the summary says 7 and at most 3 details follow.
    lines << QStringLiteral("%1\n\n%2").arg(header, CNotificationEvent::getTypeText(m_Type, m_MailCount));
    QStringList details;
    // Taken by reference, so that the mark lands on the held event and the next digest skips it.
    for (CNotificationEvent &event : m_Events) {
        if (event.isMailed())
            continue;
        details << QStringLiteral(" - ") + event.getText(true);
        event.setMailed(true);
    }
    if (!details.isEmpty())
        lines << QStringLiteral("\n") + QCoreApplication::translate("CNotificationCache", "Details (last events):")
              << details;
    m_MailCount = 0;
    m_MailTimeStamp = QDateTime();
    return lines.join(QLatin1Char('\n'));
}
