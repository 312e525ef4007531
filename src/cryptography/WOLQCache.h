#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <list>
#include <map>

#include "cryptography/CSError.h"
#include "cryptography/CSVarbin.h"
#include "cryptography/DumpFile.h"

class CSRWLock;

// The key store: the device's own key pairs and the public keys installed
// for registration servers and other users, kept as key blocks in the file
// "WOLQ.Keys". Records: "<number>;<name>;<date>;<Base64 block>;\r\n" in
// ascending number. Every change is saved at once; a failing save leaves the
// file and the store as they were.
//
// Several processes may hold the same store. A save takes the file's lock,
// reads the file again and merges: records another process added since this
// one last read or wrote the file are kept, records it removed stay removed,
// and this process's own changes are applied on top. New numbers are chosen
// under that lock, so two processes never give out the same one. A record
// changed on both sides fails the save and leaves the file as it is.
//
// Key blocks are protected with the cache pass phrase, private keys inside
// them with the key-store password (both built-in secrets of the program).
class WOLQCache
{
public:
    struct Entry
    {
        int number = 0;
        // 1000 for "Version: 1.0", 2000 for "Version: 2.0".
        int version = 0;
        // Seconds since 1970 when loaded or created; not stored.
        qint64 time = 0;
        QString name;
        QString date;
        CSVarchar block;
    };

    WOLQCache();
    ~WOLQCache();
    WOLQCache(const WOLQCache &) = delete;
    WOLQCache &operator=(const WOLQCache &) = delete;

    // The process-wide store.
    static WOLQCache *instance();

    // The key-store file; set before init.
    void setPath(const CPath &path) { m_File.setPath(path); }
    DumpFile &getDumpFile() { return m_File; }

    // Loads the store once; a missing file is an empty store.
    bool init(CSError &error);
    bool isLoaded() const;
    bool save(CSError &error);

    // A new key pair under name: Diffie-Hellman (256 to 5120 bits, a
    // multiple of 8) or RSA.
    bool createKey(const QString &name, bool isRSA, int bits, CSError &error);
    // A received public key block; its device name must equal name.
    bool installKey(const QString &name, const CSVarchar &block, CSError &error);
    // The public block of the version-1000 key of name, and of the newest
    // key of version 2000 or more (empty when that is the version-1000 key).
    bool exportPublicKeys(const QString &name, CSVarchar &newestBlock, CSVarchar &version1Block, CSError &error);
    // A message block of the data for the newest key of name.
    CSVarchar encryptForKey(const QString &name, const void *data, int length, CSError &error);
    // Decrypts a message block with the private key its "Key-Code:" names.
    CSVarbin decryptMessage(const CSVarchar &block, const char *keyPassPhrase, CSError &error);
    // The plain text at the start of a message block of which only the
    // first bytes are at hand (an answer refused for its size), without
    // the integrity check that needs the whole block; RSA keys only.
    CSVarbin decryptMessageHead(const QByteArray &head, const char *keyPassPhrase, CSError &error);
    // The plain text at the end of such a block: head its first bytes,
    // tail its last, which stand at tailOffset in it; unchecked.
    CSVarbin decryptMessageTail(const QByteArray &head, const QByteArray &tail, qint64 tailOffset,
                                const char *keyPassPhrase, CSError &error);
    // Removes every key of name; true also when there was none.
    bool removeKeys(const QString &name, CSError &error);
    // Whether the public block holds the key installed under name (same
    // version and key code).
    bool holdsKey(const QString &name, const CSVarchar &block);
    // Only for a server whose key changed and was verified again: every key
    // of name is replaced by the public blocks in one save, or nothing
    // changes.
    bool replaceKeys(const QString &name, const QList<CSVarchar> &blocks, CSError &error);
    bool keyExist(const QString &name, int version);

    // Lookups by name (ignoring letter case). A found entry is returned with
    // the lock held for reading: call release() when done with it.
    const Entry *find(const QString &name, int version);
    const Entry *findNewest(const QString &name);
    void release();

    bool addEntry(int number, const QString &name, const CSVarchar &block);
    void removeEntry(int number);
    void clearEntries();
    int entryCount() const;

private:
    using Entries = std::list<Entry>;
    // Changes the merged list before it is written; false (with error set)
    // cancels the save.
    using Change = std::function<bool(Entries &merged, CSError &error)>;

    // Under the file lock: reads the file, merges it with this store, lets
    // change act on the result, writes it and takes it over.
    bool saveMerged(const Change &change, CSError &error);
    bool readStored(Entries &entries, CSError &error);
    bool merge(const Entries &stored, Entries &merged, CSError &error) const;
    void takeOver(Entries &merged);
    // The next free number above every number of the list and of the store;
    // 0 when the range is used up (error set).
    int nextNumber(const Entries &merged, CSError &error) const;
    static QByteArray identity(const Entry &entry);

    const Entry *findLocked(const QString &name, int version) const;
    const Entry *findNewestLocked(const QString &name) const;
    const Entry *findNumberLocked(int number) const;
    bool writeEntries(const Entries &entries, CSError &error);
    static Entries parse(const CSVarchar &contents);
    bool checkLoaded(CSError &error) const;
    // Imports a stored block with the store's pass phrases.
    bool importStored(class CSAsymKey &key, const CSVarchar &block, bool publicOnly, CSError &error);
    // The private key that the "Key-Code:" line of a message block names.
    bool importMessageKey(class CSAsymKey &key, const CSVarchar &block, const char *keyPassPhrase, CSError &error);

    CSRWLock &m_Lock;
    DumpFile m_File;
    Entries m_Entries;
    // The records as this store last read or wrote them (number to
    // identity): the common base of a merge.
    std::map<int, QByteArray> m_Saved;
    int m_Highest = 0;
    bool m_Loaded = false;
    CSVarchar m_CachePassPhrase;
};
