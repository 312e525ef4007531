#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>

#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "transfer/CTransferUrl.h"

class CDBQuery;
class CEncryptedXMLReader;
class CEncryptedXMLWriter;
class QDomElement;

// One storage server ("depot") of the current registration, stored as a row
// of tbl_server with its URL encrypted for the login's user. The registry
// hands servers out locked (lock); the receiver releases them with unlock.
// Server access data (the XML elements describing a server) travels in
// server access files, backups and server change messages.
class CServer : public QObject, public CKernel
{
    Q_OBJECT

public:
    enum Flags { IsCompanyServer = 1, IsMyCloudServer = 2, UseHttpsForPublish = 4 };
    Q_ENUM(Flags)
    // The largest log page size this client uses, and the one a record
    // without a usable size takes.
    static constexpr int MaxLogPageSize = 2000;
    static constexpr int DefaultLogPageSize = 2000;
    // Every page size entering a server record or a Space passes here: one
    // outside 1 to MaxLogPageSize (0 being unset) gives the default, with a
    // warning naming where it came from.
    static int checkedLogPageSize(qint64 size, const char *source);

    CServer(quint32 id, bool personalCloud);

    // A server's mutex is the innermost lock: nothing else is taken while
    // one is held (see setServerParameters).
    void lock(const char *file, int line);
    void unlock();
    int getLockCount() const { return m_LockCount; }
    // How many server locks the calling thread holds.
    static int locksHeldByCurrentThread();

    // False when nobody is logged in or the stored URL is unreadable or empty.
    bool setServerDetails(const CDBQuery &row);

    quint32 getID() const { return m_ID; }
    QString getServerName() const { return m_ServerName; }
    QByteArray getServerGlobalID() const { return m_ServerGlobalID; }
    QString getOwnerName() const { return m_OwnerName; }
    QString getOwnerDisplayName() const;
    QDateTime getCreationTime() const { return m_CreationTime; }
    CTransferUrl getServerURL() const { return m_ServerURL; }
    quint32 getRepositoryID() const { return m_RepositoryID; }
    QString getContractNumber() const { return m_ContractNumber; }
    QString getPublicKeyID() const { return m_PublicKeyID; }
    int getFlags() const { return m_Flags; }
    int getLogPageSize() const { return m_LogPageSize; }
    bool isDefaultServer() const;

    // The database first, the record after the commit. A changed URL moves
    // the server's Spaces to it and, with notifyMembers, queues the change
    // for the members (sendServerAccessToMembers). False only when the
    // change was not stored.
    bool setServerParameters(const QString &name, const CTransferUrl &url, bool notifyMembers);
    bool setServerURL(const CTransferUrl &url, bool notifyMembers);
    // Queues one server change message (the URL's full text and the log page
    // size) for every address with a registration name among the members of
    // the server's Spaces, each address once; kicked members get none. A job
    // that cannot be queued is logged and raises a failed-to-send
    // notification for its recipient; false when any could not be queued.
    bool sendServerAccessToMembers();

    // A key file (fixed key material) for company servers or when asked,
    // else a file readable by the same user only.
    bool exportDataToFile(const CPath &path, bool keyFile);
    // Access files leave out the company and personal-cloud flags (a reader
    // takes them from how the file is encrypted); the account backup, which
    // only the user's own key opens, keeps every flag.
    void writeServerAccessData(CEncryptedXMLWriter &writer, bool allFlags = false) const;
    bool readServerAccessFile(const CPath &path);
    bool readServerAccessBytes(const QByteArray &encrypted);
    bool importServerAccessFile(CEncryptedXMLReader &reader);
    // A server element of an account backup; false when it is not usable.
    bool readServerAccessData(const QDomElement &element);
    // Why the last read refused the access data; empty when it did not.
    QString getErrorMessage() const { return m_ErrorMessage; }

private:
    // What this installation knows of the server, never taken from a file
    // that came from elsewhere.
    static constexpr int LocalFlags = IsCompanyServer | IsMyCloudServer;

    void setServerType(const QString &type);
    // Takes the flags read (of a file from elsewhere only those that travel)
    // and checks the name and page size read.
    bool acceptReadValues(int readFlags, bool allFlags, bool pageSizeReadable);
    // Keeps the message for getErrorMessage and logs it; false.
    bool refuse(const QString &message);
    static QString unreadableText();
    bool storeServerParameters(const QString &name, const CTransferUrl &url, bool notifyMembers);
    // The address ids of the members of this server's Spaces, ascending.
    QList<quint32> memberAddressIDs() const;
    void checkContractNumber() const;
    // Gives up every level of the calling thread's hold (none when it holds
    // none) and returns how many; reacquire takes them again.
    int releaseHold();
    void reacquire(int levels);

    int m_LockCount = 0;
    QString m_LockerFile;
    int m_LockerLine = 0;
    QRecursiveMutex m_Mutex;
    std::atomic<QThread *> m_Owner { nullptr };
    quint32 m_ID = 0;
    QString m_ServerName;
    QByteArray m_ServerGlobalID;
    QString m_OwnerName;
    QDateTime m_CreationTime;
    CTransferUrl m_ServerURL;
    quint32 m_RepositoryID = 0;
    QString m_ContractNumber;
    QString m_PublicKeyID;
    int m_Flags = 0;
    int m_LogPageSize = 0;
    QString m_ErrorMessage;
};
