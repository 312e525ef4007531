#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "misc/CPath.h"

// The names of the entries that changed in a folder, by folder.
using CChangedNames = QHash<CPath, QSet<QString>>;

// The Space-relative folders in which changes were seen, in order of first
// arrival and without duplicates (letter case counts), until a scan takes
// them. It has no lock: its owner guards it.
//
// A folder may come with the names of its changed entries, so that each
// entry can settle on its own; a folder added without names (or with too
// many of them) stands for a change anywhere in it.
class CFSNotificationBuffer
{
public:
    // More changed names than this in one folder count as a change of the folder.
    static constexpr int MaxNamesPerFolder = 1024;

    CFSNotificationBuffer() = default;
    virtual ~CFSNotificationBuffer() = default;

    // True when at least one path was appended; empty paths never enter.
    bool add(const QList<CPath> &paths);
    bool add(const CPath &path);
    // The folder with the names of entries changed in it.
    bool add(const CPath &folder, const QSet<QString> &names);
    // left: those of the names whose entry left them (removed, or renamed
    // away), whatever stands there by now.
    bool add(const QList<CPath> &folders, const CChangedNames &names, const CChangedNames &left = CChangedNames());
    // Notes that the entry at the name, a changed name of the folder, left it.
    void noteLeft(const CPath &folder, const QString &name);
    // The changed names of the folders that came only with names.
    const CChangedNames &names() const { return m_Names; }
    // Those of them whose entry left them.
    const CChangedNames &leftNames() const { return m_Left; }
    // The buffered paths sorted ascending; with clear the buffer is emptied.
    QList<CPath> take(bool clear);

    int size() const { return m_Paths.size(); }
    bool isEmpty() const { return m_Paths.isEmpty(); }
    void clear()
    {
        m_Paths.clear();
        m_Index.clear();
        m_Names.clear();
        m_Left.clear();
        m_Whole.clear();
    }

    // "(" + the paths joined by ", " + ")", for log lines.
    static QString toDebugString(const QList<CPath> &paths);

private:
    QList<CPath> m_Paths;
    // The same paths, for the duplicate test: an unpacked archive reports thousands of folders.
    QSet<CPath> m_Index;
    CChangedNames m_Names;
    CChangedNames m_Left;
    // The folders added without names.
    QSet<CPath> m_Whole;
};
