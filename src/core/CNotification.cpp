/*
 * Holds a notification's text, time and caches keyed by type, and derives its properties from
 * them. It is valid only with all three present, and its categories are the bitwise union over the
 * types.
 */
#include "core/CNotification.h"

CNotification::CNotification(const QString &text, const QDateTime &timeStamp, const QMap<int, CNotificationCache> &caches)
    : m_Text(text)
    , m_TimeStamp(timeStamp)
    , m_Caches(caches)
{
}

CNotification::~CNotification() = default;

bool CNotification::operator==(const CNotification &other) const
{
    return m_Text == other.m_Text && m_TimeStamp == other.m_TimeStamp && m_Caches == other.m_Caches;
}

bool CNotification::isValid() const
{
    return !m_Text.isEmpty() && m_TimeStamp.isValid() && !m_Caches.isEmpty();
}

int CNotification::getCategories() const
{
    int categories = 0;
    for (auto it = m_Caches.constBegin(); it != m_Caches.constEnd(); ++it)
        categories |= CNotificationEvent::getCategory(it.key());
    return categories;
}

bool CNotification::isSummary() const
{
    // Two types make a summary whatever their counts; a single type needs a total above one. The
    // size is tested before first(), which requires a non-empty map.
    return m_Caches.size() > 1 || (m_Caches.size() == 1 && m_Caches.first().getTotalCount() > 1);
}
