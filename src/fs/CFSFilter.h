#pragma once

#include <QList>
#include <QReadWriteLock>
#include <QRegExp>
#include <QString>
#include <atomic>

#include "misc/CPath.h"

// Decides which entries of a Space folder are ignored: temporary and lock
// files of common applications, system metadata, link files, the client's
// own work folders and 8.3 short names, plus the patterns of the filter
// file. Paths are Space-relative ("/" at the Space root) and matched whole.
//
// Entries beginning "**:" are regular expressions in which letter case
// counts; every other entry is a wildcard pattern ("*" crosses "/") with
// letter case ignored.
class CFSFilter
{
public:
    CFSFilter();
    virtual ~CFSFilter();
    CFSFilter(const CFSFilter &) = delete;
    CFSFilter &operator=(const CFSFilter &) = delete;

    // The built-in patterns, in their order.
    static QStringList builtInPatterns();
    // "**:" + expression, or a wildcard pattern with letter case ignored.
    static QRegExp makePattern(const QString &text);

    bool addFilter(const QString &pattern);
    // Appends the patterns not yet present, in order; stops at the first
    // invalid one (those before it stay).
    bool addFilter(const QList<QRegExp> &patterns);

    bool isFiltered(const CPath &path) const;
    // The same for a path text with "/" separators (a directory walk's key).
    bool isFilteredText(const QString &path) const;

    // Start-up: creates the filter file (and its folder) when it is missing,
    // reads it and adds its patterns. True when the file could be read.
    bool loadFilterFile(const CPath &path);

    QList<QRegExp> getPatterns() const;

private:
    bool appendLocked(const QRegExp &pattern);

    mutable QReadWriteLock m_Lock;
    QList<QRegExp> m_Patterns;
    // Matching reuses a per-thread copy of the patterns (a QRegExp keeps its
    // match state inside), made again when the generation moves.
    const quint64 m_InstanceID;
    std::atomic<quint64> m_Generation { 0 };
};
