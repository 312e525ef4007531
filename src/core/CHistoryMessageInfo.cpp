/*
 * Decides whether a summary passes a view filter, and builds its dates on demand. Filters 0 to 7
 * and 15 test the texts, some of them together with the kind, while 8 to 14 look the status up in
 * fixed sets and then test the Subject. The const date getters fill mutable members without a
 * lock, so threads must not share one object while a date is still unbuilt.
 */
#include "core/CHistoryMessageInfo.h"

#include <QSet>

#include "db/CDBGlobal.h"

namespace {

bool textMatches(const QString &field, const QString &text)
{
    return text.isEmpty() || field.contains(text, Qt::CaseInsensitive);
}

// The message states each transfer filter (8 to 14) lets through.
const QSet<int> *statusSetOf(int filter)
{
    // The sets are built once, on the first call, and may overlap: 510 passes filters 8, 9 and 14.
    static const QSet<int> downloadsAll { -4, -3, 500, 510, 520, 530, 700, 710 };
    static const QSet<int> downloadsOpen { -4, -3, 500, 510, 700 };
    static const QSet<int> downloadsRunning { -4 };
    static const QSet<int> uploadsAll { -2, -1, 100, 110, 120, 125, 130, 140, 145, 150, 160, 170, 290, 300, 310, 320, 330 };
    static const QSet<int> uploadsOpen { -2, -1, 100, 110, 120, 125, 130, 140, 145, 290, 300, 310 };
    static const QSet<int> uploadsRunning { -2 };
    static const QSet<int> errors { 160, 170, 330, 510, 530 };
    switch (filter) {
    case 8: return &downloadsAll;
    case 9: return &downloadsOpen;
    case 10: return &downloadsRunning;
    case 11: return &uploadsAll;
    case 12: return &uploadsOpen;
    case 13: return &uploadsRunning;
    case 14: return &errors;
    default: return nullptr;
    }
}

} // namespace

QDateTime CHistoryMessageInfo::getStartTime() const
{
    // A date already set wins over the milliseconds, so a later change of m_StartTimeMs would not
    // show here.
    if (m_StartTime.isNull())
        m_StartTime = CDBGlobal::doubleToDateTime(m_StartTimeMs, false);
    return m_StartTime;
}

QDateTime CHistoryMessageInfo::getLastActiveTime() const
{
    if (m_LastActiveTime.isNull())
        m_LastActiveTime = CDBGlobal::doubleToDateTime(m_LastActiveTimeMs, false);
    return m_LastActiveTime;
}

bool CHistoryMessageInfo::matchesFilter(int filter, const QString &text) const
{
    switch (filter) {
    case 0: return textMatches(m_Subject, text);
    case 1: return textMatches(m_SpaceName, text);
    case 2: return textMatches(m_UserName, text);
    case 3: return (m_Kind == 8 || m_Kind == 9 || m_Kind == 10) && textMatches(m_Subject, text);
    case 4: return m_Kind == 4 && textMatches(m_Subject, text);
    case 5: return m_Kind == 7 && textMatches(m_Subject, text);
    case 6: return (m_Kind == 5 || m_Kind == 6) && textMatches(m_Subject, text);
    case 7:
        // A hit in one of the three fields is enough.
        return text.isEmpty() || m_Subject.contains(text, Qt::CaseInsensitive)
            || m_SpaceName.contains(text, Qt::CaseInsensitive) || m_UserName.contains(text, Qt::CaseInsensitive);
    case 15: return (m_Kind == 13 || m_Kind == 17) && textMatches(m_Subject, text);
    default: break;
    }
    const QSet<int> *statuses = statusSetOf(filter);
    // An id without a set, such as 16, lets nothing through. Filter 9 passes status 510 but not
    // 520, whatever the text.
    return statuses && statuses->contains(m_Status) && textMatches(m_Subject, text);
}
