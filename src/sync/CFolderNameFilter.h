#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Which names some folders of tbl_file hold, folded as the name-clash group
// folds them (ASCII letters only), kept as 64-bit keys: a name whose key a
// loaded folder lacks has an empty group there, and no statement needs to
// ask. Two names may share a key, so a key found only means "ask"; a name
// the folder holds is never missed.
//
// A folder is loaded once (its names read in one pass over the index) and
// kept up to date by its owner, which adds every name it writes into a
// loaded folder inside its transactions. What other writers do between the
// owner's transactions is caught by revalidate() at the start of each: the
// database's data version (changed by the commits of any other connection)
// against the one read at the start of the owner's last transaction, and
// this connection's count of changed rows against the one stamp() took
// after that transaction committed.
class CFolderNameFilter
{
public:
    // At most this many keys over all folders (about 2 MB).
    static constexpr int MaxNames = 65536;

    // The key of a name folded as upper() folds it; false for a name whose
    // text the database might store otherwise (a surrogate or a NUL), which
    // always takes the statement.
    static bool foldedKey(const QString &name, quint64 *key);

    bool isLoaded(const QString &folderText) const { return m_Folders.contains(folderText); }
    // Reads the names of the folder, unless it holds more than budget names
    // (or the bound of all keys would be passed), or the read failed; false
    // then, and the folder stays unloaded. read: the rows read either way.
    bool load(quint32 spaceID, const QString &folderText, int budget, int *read);
    // True only when the folder is loaded and no name of it folds to the
    // name's key: the name's group there is empty.
    bool lacks(const QString &folderText, const QString &name) const;
    // A name written into the folder (inserted, moved or renamed there).
    void add(const QString &folderText, const QString &name);
    void clear();
    int nameCount() const { return m_NameCount; }
    bool isEmpty() const { return m_Folders.isEmpty(); }

    // At the start of the owner's transaction: whether nobody but the owner
    // changed the database since its last transaction; clears the filter
    // when not (or when that cannot be told).
    bool revalidate();
    // After the owner's transaction committed: takes this connection's count
    // of changed rows. The owner clears the filter instead after a rollback.
    void stamp();

private:
    QHash<QString, QSet<quint64>> m_Folders;
    int m_NameCount = 0;
    bool m_HasDataVersion = false;
    bool m_Stamped = false;
    qint64 m_DataVersion = 0;
    qint64 m_TotalChanges = 0;
};
