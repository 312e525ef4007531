#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

// What the scans of this process saw of the folders: their device and
// inode (and, for those without a birth time, their generation) by
// Space-relative path, per Space folder. A folder without a birth time
// renamed between two scans is told apart from a new one by its identity,
// which only a scan in the same session can have seen (rows keep no inode).
// A removed folder's inode goes to the next new folder at once (ext4): only
// the generation (CPlatformEntryIdentity) tells the two apart; an identity
// without one is not sure, and a folder paired by it is moved only when some
// of its content moved with it. A folder with a birth time pairs by it, but
// folders made in one step of the kernel's clock share it to the nanosecond
// (mkdir -p): among those its inode tells which one was renamed. Files are
// never paired this way: files pair by content.
class CFolderIdentities
{
public:
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        // Empty where the file system gives no generation.
        QByteArray generation;
        // The folder had a birth time: it pairs by that, and the identity
        // only tells apart the candidates born at the same time.
        bool byBirthTime = false;
        bool isValid() const { return inode != 0; }
        bool isSure() const { return isValid() && !generation.isEmpty(); }
        // What the move detection pairs folders by.
        QByteArray pairingKey() const;
    };
    using Map = QHash<QString, Identity>;

    // scope names one Space folder (its id and root).
    static Identity recall(const QString &scope, const QString &key);
    // All that is known of one Space folder, for a comparison's many lookups.
    static Map recallAll(const QString &scope);
    // After a scan that stored its events: the folders it found missing
    // (deleted, or moved away) are forgotten with everything below them,
    // then what it saw is added (a path seen again takes its new identity).
    // A missing folder's inode may go to the next new folder at once: only
    // the scan that first finds it missing may pair it by its identity.
    static void update(const QString &scope, const QStringList &missing, const Map &seen);

private:
    static QMutex s_Mutex;
    static QHash<QString, Map> s_Scopes;
};
