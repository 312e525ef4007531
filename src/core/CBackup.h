#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/CSpaceAccessData.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

// The account backup: every server access, the access data of every Space
// that is not gone and the address book, in one XML file encrypted for the
// registered user in the backup folder ("<display name>_<time>.zqbk").
// Reading gives the server and user elements and the Space descriptions;
// the imports re-create what is missing (Spaces as archived Spaces). Built
// on the stack; the elements read stay valid while the object lives.
class CBackup : public QObject, public CKernel
{
    Q_OBJECT

public:
    // reuseFile: overwrite the file written earlier in this run instead of
    // starting a new one. True when a file was written.
    bool backupSpacesAndServers(bool reuseFile);
    // The automatic backup (setting perform-backup). A caller that holds no
    // Space lock, server lock or the database lock writes it at once; any
    // other caller queues it for a thread of its own, which writes it after
    // the caller's commit and never waits for a lock the caller holds.
    static void requestBackup(bool reuseFile);
    // Waits until every queued backup is written.
    static void waitForQueuedBackups();

    // Plain XML is accepted unless requireEncrypted is set.
    bool readBackupFile(const CPath &file, QList<QDomElement> &servers, QMap<QString, CSpaceAccessData> &spaces,
                        QList<QDomElement> &users, QString *errorText = nullptr, bool requireEncrypted = false);
    bool readBackupFiles(const QList<CPath> &files, QList<QDomElement> &servers,
                         QMap<QString, CSpaceAccessData> &spaces, QList<QDomElement> &users,
                         QStringList *errors = nullptr);
    bool importServers(const QList<QDomElement> &servers, int &imported, QStringList *errors = nullptr);
    bool importSpaces(const QList<CSpaceAccessData> &spaces, int &imported, QStringList *errors = nullptr);
    bool importUsers(const QList<QDomElement> &users, int &imported, QStringList *errors = nullptr);
    // At start-up: one file, encrypted only; false only when it cannot be
    // read. Failed entries are logged and skipped.
    bool importLatestBackup(const CPath &file, bool backupAfterImport, int &spacesImported);
    // At start-up, in a database made anew: imports the newest backup file
    // of the registered user in the backup folder that restores a Space
    // (files restoring none are passed over). False when such a file
    // cannot be read; true, with a warning, when there is none.
    bool importPreviousBackup();

    // "<display name>_<yy-MM-dd+hh-mm-ss>.zqbk" in the folder, the name made
    // safe for one file name; empty when it would not lie in the folder.
    static CPath makeBackupFileName(const CPath &folder, const QString &displayName, const QDateTime &localTime);

private:
    QList<QDomDocument> m_Documents;
};
