#pragma once

#include <QList>

#include "core/CRescanErrorInfo.h"

// The rescan errors of one Space, newest first. The Space guards it with its
// lock; the list itself is not thread-safe.
class CRescanErrorList
{
public:
    // Overwrites the entry of the same path and task, else adds a copy at
    // the front.
    void set(const CRescanErrorInfo &error);
    // Each removes the matching entries and logs each; the number removed.
    int unset(const CSpaceTask *task, const QByteArray &eventMD5);
    int unset(const CSpaceTask *task);

    bool contains(const CSpaceTask *task, const QByteArray &eventMD5) const;
    bool containsTask(const CSpaceTask *task) const;
    bool containsPath(const CPath &path) const;

    bool isEmpty() const { return m_Errors.isEmpty(); }
    int size() const { return m_Errors.size(); }
    const QList<CRescanErrorInfo> &entries() const { return m_Errors; }
    void clear() { m_Errors.clear(); }

private:
    template <typename Match>
    int removeIf(Match match);

    QList<CRescanErrorInfo> m_Errors;
};
