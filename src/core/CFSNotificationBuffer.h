#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "misc/CPath.h"

// The Space-relative folders in which changes were seen, in order of first
// arrival and without duplicates (letter case counts), until a scan takes
// them. It has no lock: its owner guards it.
class CFSNotificationBuffer
{
public:
    CFSNotificationBuffer() = default;
    virtual ~CFSNotificationBuffer() = default;

    // True when at least one path was appended; empty paths never enter.
    bool add(const QList<CPath> &paths);
    bool add(const CPath &path);
    // The buffered paths sorted ascending; with clear the buffer is emptied.
    QList<CPath> take(bool clear);

    int size() const { return m_Paths.size(); }
    bool isEmpty() const { return m_Paths.isEmpty(); }
    void clear()
    {
        m_Paths.clear();
        m_Index.clear();
    }

    // "(" + the paths joined by ", " + ")", for log lines.
    static QString toDebugString(const QList<CPath> &paths);

private:
    QList<CPath> m_Paths;
    // The same paths, for the duplicate test: an unpacked archive reports thousands of folders.
    QSet<CPath> m_Index;
};
