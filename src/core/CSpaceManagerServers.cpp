// The server half of the Space registry: the storage servers of the current
// registration, loaded from tbl_server and handed out locked.

#include <QDomElement>

#include "core/CSpaceManager.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGlobalIDGenerator.h"
#include "threading/logging/CLogStream.h"

namespace {

// The full URL text, encrypted for the login's user; empty on failure.
QByteArray encryptedURL(const CTransferUrl &url)
{
    // The URL is encrypted under the name of the login's user, so without a user name nothing can
    // be encrypted. createServer and createServerInternal both take an empty result as failure and
    // store nothing.
    const QString userName = ICoreRegServer::currentUserName();
    if (userName.isEmpty())
        return QByteArray();
    CUserDataCrypter crypter(userName);
    QByteArray encrypted;
    if (!crypter.encrypt(url.asString().toUtf8(), encrypted))
        return QByteArray();
    return encrypted;
}

// Unlocks before the handle goes, as every server handed out must be. A null handle is accepted,
// so callers can pass the result of a failed lookup unchecked.
void release(QSharedPointer<CServer> &server)
{
    if (server)
        server->unlock();
    server.reset();
}

} // namespace

// Without a row this only asks the registry; with one, a server the registry lacks is built from
// it and registered. It runs no query itself, so the caller reads the row first. The result is
// locked by the calling thread, or null when the id is unknown and no row was given or the row
// cannot be read.
QSharedPointer<CServer> CSpaceManager::lookupServer(quint32 serverID, const CDBQuery *row, const char *file, int line)
{
    QSharedPointer<CServer> server;
    {
        // Only the handle is copied under the registry mutex. The server's own lock is taken after
        // the mutex is free, so waiting for a busy server does not hold up every other lookup.
        QMutexLocker locker(&m_Mutex);
        server = m_Servers.value(serverID);
    }
    if (!server && row) {
        // Built outside the mutex, so two threads may each build an object for the same id. The
        // check below keeps one of them, and the other is dropped when its thread returns.
        QSharedPointer<CServer> loaded(new CServer(serverID, false));
        if (!loaded->setServerDetails(*row))
            return QSharedPointer<CServer>();
        {
            QMutexLocker locker(&m_Mutex);
            // Another thread may have inserted the id meanwhile: the first wins.
            server = m_Servers.value(serverID);
            if (!server) {
                m_Servers.insert(serverID, loaded);
                server = loaded;
            }
        }
        server->lock(file, line);
        // Spaces waiting for their server are looked at again.
        m_SpacePhaseTask.scheduleAsap(0, false);
        return server;
    }
    if (server)
        server->lock(file, line);
    return server;
}

// Asks the registry first and the database only when the id is not registered. The row is looked
// up under the current registration, and a server found that way stays registered, so the next
// call needs no query.
QSharedPointer<CServer> CSpaceManager::getServer(quint32 serverID, const char *file, int line)
{
    QSharedPointer<CServer> server = lookupServer(serverID, nullptr, file, line);
    if (server)
        return server;
    CDBAPI api;
    CDBQuery row = api.getServer(serverID, currentRegistrationID());
    if (!row.isActive() || !row.next())
        return QSharedPointer<CServer>();
    // The registry is asked again inside this call, because another thread may have loaded the
    // server while the row was being read.
    return lookupServer(serverID, &row, file, line);
}

void CSpaceManager::loadServers()
{
    {
        // Handles still held elsewhere keep their old objects alive, but the registry no longer
        // knows them; the rows below bring in new ones.
        QMutexLocker locker(&m_Mutex);
        m_Servers.clear();
    }
    CDBAPI api;
    CDBQuery rows = api.getServersByRegistration(currentRegistrationID());
    while (rows.isActive() && rows.next()) {
        // lookupServer returns the server locked by this thread, so it is released at once. A row
        // that cannot be read gives null and is skipped.
        QSharedPointer<CServer> server = lookupServer(rows.getUInt(QStringLiteral("ID")), &rows, __FILE__, __LINE__);
        release(server);
    }
}

// Takes a snapshot of the ids under the mutex and locks no server. Servers added later are not
// part of the iteration. A URL of a kind not listed in the switch is left out even without the
// filter, so the searches built on findServer do not see such a server either.
CServerIterator CSpaceManager::getServerIterator(bool filter)
{
    const CSettings *settings = sSettings();
    const bool hostServers = !filter || settings->getBool(SettingID::EnableEnterpriseServer);
    const bool webdav = !filter || settings->getBool(SettingID::EnableWebdav);
    const bool personal = !filter || settings->getBool(SettingID::EnableZqps);

    QList<quint32> ids;
    QMutexLocker locker(&m_Mutex);
    for (auto it = m_Servers.cbegin(); it != m_Servers.cend(); ++it) {
        // The URL's kind never changes, so it can be read without the server's lock.
        switch (it.value()->getServerURL().getType()) {
        case CTransferUrl::eZQ1:
        case CTransferUrl::eZQ2:
            if (hostServers)
                ids << it.key();
            break;
        case CTransferUrl::eDAV:
            if (webdav)
                ids << it.key();
            break;
        case CTransferUrl::eZQP:
            if (personal)
                ids << it.key();
            break;
        default:
            break;
        }
    }
    return CServerIterator(this, ids);
}

// The iterator hands out each server locked, and the predicate reads it under that lock. A
// rejected server is released before the next one is locked; the accepted one is returned still
// locked, and the caller must unlock it.
template <typename Predicate>
QSharedPointer<CServer> CSpaceManager::findServer(Predicate accepts)
{
    CServerIterator servers = getServerIterator(false);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        if (accepts(*server))
            return server;
        release(server);
    }
    return QSharedPointer<CServer>();
}

QSharedPointer<CServer> CSpaceManager::getServerByName(const QString &name)
{
    return findServer([&name](const CServer &server) { return server.getServerName() == name; });
}

QSharedPointer<CServer> CSpaceManager::getServerByGlobalID(const QByteArray &globalID)
{
    return findServer([&globalID](const CServer &server) { return server.getServerGlobalID() == globalID; });
}

// Searches only what the registry holds and reads no row, so an id that is not loaded gives an
// empty name. The name is copied while the server is still locked.
QString CSpaceManager::getServerName(quint32 serverID)
{
    QSharedPointer<CServer> server = findServer([serverID](const CServer &found) { return found.getID() == serverID; });
    const QString name = server ? server->getServerName() : QString();
    release(server);
    return name;
}

// Makes a server with a newly generated global id: the row is written first, then getServer turns
// it into a registered object. serverID is filled by the insert.
bool CSpaceManager::createServer(quint32 &serverID, const QString &name, const CTransferUrl &serverURL,
                                 int logPageSize)
{
    const QString text = serverURL.asString();
    ZQ_ASSERT(!text.isEmpty());
    // An invalid URL is only logged here. What ends the call with false is a failed encryption or
    // a failed insert.
    if (!serverURL.isValid())
        ZQ_WARNING << "the new server's URL is not valid:" << serverURL;
    const QByteArray encrypted = encryptedURL(serverURL);
    if (encrypted.isEmpty()) {
        ZQ_CRITICAL << "Error creating server: unable to encrypted URL" << name;
        return false;
    }
    CDBAPI api;
    const QByteArray globalID = CGlobalIDGenerator::instance()->createGlobalID();
    // A server made by hand belongs to no repository: its repository id is 0, and its contract
    // number and public key id are empty.
    if (!api.insertServer(serverID, currentRegistrationID(), name, globalID, ICoreRegServer::currentUserName(), encrypted,
                          QDateTime::currentDateTimeUtc(), 0, QString(), QString(), CServer::IsCompanyServer,
                          quint32(CServer::checkedLogPageSize(logPageSize, "a server dialog"))))
        return false;

    // The new id is not in the registry yet, so this reads the row just written and registers the
    // server, which also schedules the phase task for Spaces waiting for it. The lock is given up
    // before the backup is written.
    QSharedPointer<CServer> server = getServer(serverID, __FILE__, __LINE__);
    ZQ_ASSERT(server && server->getServerURL() == serverURL);
    release(server);
    performBackup();
    return true;
}

// Stores a copy of newServer under its own global id. An unknown global id adds a server and sets
// created; a known one under another name replaces the stored server with created left false; a
// known one under the same name changes nothing. Read created only when the call returns true,
// since it is set before the transaction runs.
bool CSpaceManager::createServerInternal(const CServer &newServer, QString &name, bool replaceSameName, bool backup,
                                         bool &created)
{
    created = false;
    const QByteArray encrypted = encryptedURL(newServer.getServerURL());
    if (encrypted.isEmpty()) {
        ZQ_CRITICAL << "Error creating server: unable to encrypted URL" << name;
        return false;
    }
    // Settled before the comparison below, which must see the name the server is going to be
    // stored under.
    if (name.isEmpty())
        name = newServer.getServerName();

    // 0 stands for no server to replace. The id is copied while the server is locked, and the lock
    // is released before the transaction begins.
    quint32 replacedByGlobalID = 0;
    QSharedPointer<CServer> same = getServerByGlobalID(newServer.getServerGlobalID());
    if (same) {
        const bool sameName = same->getServerName() == name;
        replacedByGlobalID = same->getID();
        release(same);
        // The same global id under the same name counts as already imported: the call succeeds
        // without writing anything, not even a different URL.
        if (sameName) {
            ZQ_WARNING << "Server with global ID already exists" << newServer.getServerGlobalID();
            return true;
        }
    } else {
        created = true;
    }

    // The names are read before the transaction: a server is never locked
    // while this thread holds the database, since a server's holder may be
    // waiting for the database itself.
    QMap<QString, quint32> names;
    {
        CServerIterator servers = getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            // The server about to be replaced does not count as taking its name. If it is called
            // "Files-2" and the import wants "Files", which another server has, the new row may
            // take over "Files-2".
            if (server->getID() != replacedByGlobalID && !names.contains(server->getServerName()))
                names.insert(server->getServerName(), server->getID());
            release(server);
        }
    }

    // Collected here because the registry must wait for the commit: when the transaction fails,
    // the old servers stay registered just as their rows stay stored.
    QList<quint32> deleted;
    quint32 newID = 0;
    {
        // The deletes and the insert share one transaction, so an old server's row goes only if
        // the new one is stored.
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (replacedByGlobalID != 0) {
            if (!api.deleteServer(replacedByGlobalID))
                return false;
            deleted << replacedByGlobalID;
        }
        if (replaceSameName) {
            // value gives 0 for a name nobody has, and then there is nothing to delete.
            if (const quint32 id = names.value(name)) {
                if (!api.deleteServer(id))
                    return false;
                deleted << id;
            }
        } else {
            // Each candidate is built from the wanted name, so suffixes do not pile up. With
            // "Files" and "Files-2" taken, counter 2 gives "Files-2", which is taken, and counter
            // 3 gives "Files-3", which is stored and returned in name.
            const QString wanted = name;
            for (int counter = 2; names.contains(name); ++counter)
                name = QStringLiteral("%1-%2").arg(wanted).arg(counter);
        }
        ZQ_ASSERT(!newServer.getRepositoryID() || !newServer.getContractNumber().isEmpty());
        if (!api.insertServer(newID, currentRegistrationID(), name, newServer.getServerGlobalID(),
                              newServer.getOwnerName(), encrypted, newServer.getCreationTime(),
                              newServer.getRepositoryID(), newServer.getContractNumber(), newServer.getPublicKeyID(),
                              quint32(newServer.getFlags()), quint32(newServer.getLogPageSize())))
            return false;
        if (!transaction.commit())
            return false;
    }

    // The map changes only after the commit; no database work under the mutex.
    {
        QMutexLocker locker(&m_Mutex);
        for (quint32 id : deleted)
            m_Servers.remove(id);
    }
    // Loads the new row into the registry. The row is committed by now, so the call succeeds even
    // if this returns null.
    QSharedPointer<CServer> server = getServer(newID, __FILE__, __LINE__);
    release(server);
    if (backup)
        performBackup();
    return true;
}

namespace {

// Takes the reason from the server object that tried to read the data, before that object goes out
// of scope in the caller. Returns false so that an import can return the result directly.
bool refusedImport(const CServer &server, QString *errorText)
{
    if (errorText)
        *errorText = server.getErrorMessage();
    return false;
}

} // namespace

bool CSpaceManager::storeImportedServer(const CServer &server, QString &name, bool replaceSameName, bool backup,
                                        bool &created, QString *errorText)
{
    if (createServerInternal(server, name, replaceSameName, backup, created))
        return true;
    // Names the server as the import data does, because name may already carry a suffix by now.
    if (errorText)
        *errorText = tr("The server \"%1\" could not be stored.").arg(server.getServerName());
    return false;
}

bool CSpaceManager::importServerFromFile(const CPath &file, bool personalCloud, QString &name, bool &created,
                                         QString *errorText)
{
    created = false;
    // A temporary with id 0 that never enters the registry. It only carries the values that were
    // read; the registered object is built later from the stored row.
    CServer server(0, personalCloud);
    if (!server.readServerAccessFile(file))
        return refusedImport(server, errorText);
    return storeImportedServer(server, name, false, true, created, errorText);
}

bool CSpaceManager::importServerFromData(const QByteArray &data, bool personalCloud, QString &name,
                                         bool replaceSameName, bool backup, bool &created, QString *errorText)
{
    created = false;
    CServer server(0, personalCloud);
    if (!server.readServerAccessBytes(data))
        return refusedImport(server, errorText);
    // Of the three imports only this one lets the caller ask for a server of the same name to be
    // replaced; the other two keep it and add a suffix to the new name.
    return storeImportedServer(server, name, replaceSameName, backup, created, errorText);
}

bool CSpaceManager::importServerFromBackup(const QDomElement &element, bool personalCloud, QString &name, bool backup,
                                           bool &created, QString *errorText)
{
    created = false;
    CServer server(0, personalCloud);
    if (!server.readServerAccessData(element))
        return refusedImport(server, errorText);
    // The caller decides about the backup, whereas importServerFromFile always asks for one.
    return storeImportedServer(server, name, false, backup, created, errorText);
}

// The row goes first, so a failed delete leaves the server registered. Handles held by other
// threads stay valid until they are dropped.
bool CSpaceManager::deleteServer(quint32 serverID)
{
    CDBAPI api;
    if (!api.deleteServer(serverID))
        return false;
    {
        QMutexLocker locker(&m_Mutex);
        m_Servers.remove(serverID);
    }
    performBackup();
    return true;
}

bool CSpaceManager::deleteServerByRepositoryID(quint32 repositoryID, QString &name)
{
    // Servers made by createServer carry the repository id 0, so a call with 0 would match one of
    // them.
    QSharedPointer<CServer> server =
        findServer([repositoryID](const CServer &found) { return found.getRepositoryID() == repositoryID; });
    if (!server)
        return false;
    // Name and id are copied under the lock, which is released before deleteServer goes to the
    // database. name is set even if the delete then fails, and left alone when no server matches.
    name = server->getServerName();
    const quint32 id = server->getID();
    release(server);
    return deleteServer(id);
}

bool CSpaceManager::changeServerURL(const QString &globalID, const CTransferUrl &url)
{
    QSharedPointer<CServer> server;
    {
        // Walks the map directly because getServerByGlobalID would return the server locked, and
        // setServerParameters below needs it unlocked. The copied handle keeps the server alive
        // once the mutex is free.
        QMutexLocker locker(&m_Mutex);
        for (const QSharedPointer<CServer> &candidate : qAsConst(m_Servers)) {
            if (candidate->getServerGlobalID() == globalID.toLatin1()) {
                server = candidate;
                break;
            }
        }
    }
    if (!server)
        return true;
    // Not locked: the server's mutex is the innermost lock, and the change
    // goes on to the database, the Spaces and the backup.
    QString name;
    {
        // The lock covers only reading the current name, which is passed back below so that only
        // the URL changes.
        server->lock(__FILE__, __LINE__);
        name = server->getServerName();
        server->unlock();
    }
    server->setServerParameters(name, url, false);
    return true;
}

bool CSpaceManager::moveSpacesToServer(const QString &globalID, const CTransferUrl &url)
{
    CSpaceIterator spaces = getSpaceIterator();
    QSharedPointer<CSpace> space;
    // Each Space arrives locked in mode 3, the mode CSpace's own changing methods take, since its
    // URL may be rewritten here.
    while (spaces.next(space, 3, __FILE__, __LINE__)) {
        if (space->getDepotGlobalID() == globalID.toLatin1()) {
            // From the stored URL: the restore id is a value of the run,
            // never part of what is stored, matched or backed up.
            const CTransferUrl moved = CTransferUrl::moveToServer(CTransferUrl(space->getSpaceURLString()), url);
            space->setSpaceURLInDB(moved.asString());
        }
        // Outside the condition, so that Spaces of other servers are unlocked too before the next
        // one is fetched.
        space->unlock();
    }
    return true;
}
