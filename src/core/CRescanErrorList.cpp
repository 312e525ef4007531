/*
 * Maintains the list so that set() leaves at most one entry per path and task, while removal and
 * lookup go by task, event digest or path through linear searches.
 */
#include "core/CRescanErrorList.h"

#include <algorithm>

#include "threading/logging/CLogStream.h"

void CRescanErrorList::set(const CRescanErrorInfo &error)
{
    ZQ_TRACE << "CRescanErrorList::set" << error.toString();
    for (CRescanErrorInfo &entry : m_Errors) {
        if (entry.getPath() == error.getPath() && entry.getTask() == error.getTask()) {
            // The entry is replaced where it stands and does not move to the front. The first
            // match is enough, as this method never adds a second one.
            entry = error;
            return;
        }
    }
    m_Errors.prepend(error);
}

template <typename Match>
int CRescanErrorList::removeIf(Match match)
{
    int removed = 0;
    // Runs backwards because removeAt() shifts the later entries down; going forwards, the entry
    // after a removed one would be skipped.
    for (int i = m_Errors.size() - 1; i >= 0; --i) {
        if (!match(m_Errors.at(i)))
            continue;
        ZQ_TRACE << "CRescanErrorList::unset" << m_Errors.at(i).toString();
        m_Errors.removeAt(i);
        ++removed;
    }
    return removed;
}

// May remove several entries, since one task can have met errors at different paths during the
// same event.
int CRescanErrorList::unset(const CSpaceTask *task, const QByteArray &eventMD5)
{
    return removeIf([&](const CRescanErrorInfo &entry) {
        return entry.getTask() == task && entry.getEventMD5() == eventMD5;
    });
}

int CRescanErrorList::unset(const CSpaceTask *task)
{
    return removeIf([&](const CRescanErrorInfo &entry) { return entry.getTask() == task; });
}

bool CRescanErrorList::contains(const CSpaceTask *task, const QByteArray &eventMD5) const
{
    return std::any_of(m_Errors.begin(), m_Errors.end(), [&](const CRescanErrorInfo &entry) {
        return entry.getTask() == task && entry.getEventMD5() == eventMD5;
    });
}

bool CRescanErrorList::containsTask(const CSpaceTask *task) const
{
    return std::any_of(m_Errors.begin(), m_Errors.end(),
                       [&](const CRescanErrorInfo &entry) { return entry.getTask() == task; });
}

bool CRescanErrorList::containsPath(const CPath &path) const
{
    return std::any_of(m_Errors.begin(), m_Errors.end(),
                       [&](const CRescanErrorInfo &entry) { return entry.getPath() == path; });
}
