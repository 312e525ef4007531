#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QtGlobal>
#include <functional>

class CFSFilter;

// Keeps one change-notification instance watching a Space folder tree (one
// watch per folder: the root and every folder below it that the filter does
// not exclude, never through a symbolic link) and turns each block of its
// events into change records, the form a directory watch decodes:
//
//   next-entry offset (32 bits, 0 on the last record), action (32 bits),
//   name length in bytes (32 bits), the name in UTF-16 without a final zero,
//   relative to the Space root with "/" between components; every record
//   starts at a 4-byte boundary.
//
// Creation and a move in from outside are Added, deletion and a move out
// Removed, content and attribute changes Modified, the two halves of a move
// inside the tree RenamedOldName followed by RenamedNewName. A new folder is
// watched at once with everything below it, the watches of a removed folder
// go, and a folder moved inside the tree keeps its watches under its new
// path. Used on the watcher thread only.
class CChangeRecordAdapter
{
public:
    enum Action : quint32 { Added = 1, Removed = 2, Modified = 3, RenamedOldName = 4, RenamedNewName = 5 };
    // What a block or a walk met besides changes.
    enum Outcome : quint32 {
        Overflow = 0x1,    // the kernel dropped events
        RootGone = 0x2,    // the root folder was deleted, moved or unmounted
        WatchFailed = 0x4, // a folder could not be watched (see getFailure)
    };
    static constexpr int RecordHeaderSize = 12;

    CChangeRecordAdapter(const QString &rootPath, CFSFilter *filter);

    // Asked between two folders of a walk: false ends the walk early (the
    // watcher is stopping), with the error ECANCELED.
    void setMayContinue(std::function<bool()> mayContinue) { m_MayContinue = std::move(mayContinue); }

    // A new instance: every watch of the old one is forgotten.
    void setInstance(int instance);
    int getInstance() const { return m_Instance; }

    // Watches the folder (relative to the root, empty for the root itself)
    // and every folder below it. Folders that vanish during the walk are
    // skipped; false when a folder could not be watched or listed (the walk
    // stops when the watch limit is reached).
    bool watchTree(const QString &folder);

    // Turns a block of events into records appended to the block given;
    // the Outcome bits met.
    quint32 adapt(const char *data, int size, QByteArray &records);

    // The last folder (absolute) that could not be watched, and its errno.
    QString getFailedFolder() const { return m_FailedFolder; }
    int getFailedError() const { return m_FailedError; }

    int getWatchCount() const { return m_WatchByFolder.size(); }
    bool isWatched(const QString &folder) const { return m_WatchByFolder.contains(folder); }

    // Appends one record and links the record at previousOffset (-1: none)
    // to it; the new record's offset.
    static int appendRecord(QByteArray &block, int previousOffset, quint32 action, const QString &name);

private:
    QString absolutePath(const QString &folder) const;
    static QString join(const QString &folder, const QString &name);
    bool isExcluded(const QString &folder) const;
    bool watchFolder(const QString &folder);
    void remember(int watch, const QString &folder);
    // Forgets the folder and everything below it; with unwatch the watches
    // are removed from the instance too (a folder moved out stays watched
    // by the kernel otherwise).
    void forgetTree(const QString &folder, bool unwatch);
    // Re-keys the watches of a moved folder; false when none was watched.
    bool moveTree(const QString &from, const QString &to);
    QList<QString> treeKeys(const QString &folder) const;
    void addRecord(QByteArray &records, quint32 action, const QString &name);

    const QString m_RootPath;
    CFSFilter *const m_Filter;
    std::function<bool()> m_MayContinue;
    int m_Instance = -1;
    QHash<int, QString> m_FolderByWatch;
    // Sorted, so that the folders below one are one range.
    QMap<QString, int> m_WatchByFolder;
    QString m_FailedFolder;
    int m_FailedError = 0;
    // The last record of the current block, for dropping repeats.
    qint32 m_LastRecordOffset = -1;
    quint32 m_LastAction = 0;
    QString m_LastName;
};
