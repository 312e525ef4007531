/*
 * Loads, changes, shares and reads back the record of one storage server. It is filled from a
 * database row, an encrypted access file or a backup element, and the last two go through
 * acceptReadValues for their flags and checks. A new name or URL goes to the database first, then
 * to memory, and then on to the Spaces, the backup and the members. Lock levels are counted per
 * server and per thread, so that such a change can first give up the caller's whole hold.
 */
#include "core/CServer.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDomElement>
#include <QSet>

#include "RegServerCom/CChangeServerMessage.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGlobalIDGenerator.h"
#include "threading/logging/CLogStream.h"

namespace {

// The text has whole seconds and no time zone. Readers therefore set UTC on the parsed value,
// which would otherwise count as local time.
const QString TimeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

// The URL with a logical scheme for its kind and security.
CTransferUrl withScheme(const CTransferUrl &url, CTransferUrl::Type type, bool secure)
{
    const char *scheme = nullptr;
    switch (type) {
    case CTransferUrl::eDAV:
        scheme = secure ? "davs" : "dav";
        break;
    case CTransferUrl::eZQP:
        scheme = secure ? "zqps" : "zqp";
        break;
    default:
        scheme = secure ? "zq2s" : "zq2";
        break;
    }
    // Only the scheme is replaced; host, path and credentials stay. For example, eDAV with secure
    // gives davs, and eZQ2 without it gives zq2.
    QUrl changed = url.getUrl();
    changed.setScheme(QLatin1String(scheme));
    return CTransferUrl(changed);
}

// A missing page size is 0 (unset); false when the text is no number.
bool pageSizeFromText(const QString &text, qint64 &size)
{
    const QString trimmed = text.trimmed();
    size = 0;
    if (trimmed.isEmpty())
        return true;
    bool ok = false;
    // toLongLong yields 0 when it fails, so "12a" leaves the same size as a missing text and only
    // the result tells them apart. The range is left to checkedLogPageSize.
    size = trimmed.toLongLong(&ok);
    return ok;
}

bool isSecure(const CTransferUrl &url)
{
    return url.getScheme() == QLatin1String("https");
}

} // namespace

// Later reads add flags or clear the company flag alone, so a personal-cloud flag set here lasts.
CServer::CServer(quint32 id, bool personalCloud)
    : m_ID(id)
    , m_Flags(personalCloud ? IsMyCloudServer : 0)
{
}

namespace {
// Counts levels over all servers the thread has locked: one server locked twice and another once
// give 3. Holds taken directly with QMutexLocker are not counted.
thread_local int t_HeldServerLocks = 0;
}

int CServer::locksHeldByCurrentThread()
{
    return t_HeldServerLocks;
}

void CServer::lock(const char *file, int line)
{
    // The mutex comes first because it guards the count and the locker's place. A nested lock by
    // the same thread raises the count and overwrites file and line, so these name the latest
    // lock.
    m_Mutex.lock();
    ++t_HeldServerLocks;
    m_Owner.store(QThread::currentThread(), std::memory_order_release);
    ++m_LockCount;
    m_LockerFile = QString::fromUtf8(file);
    m_LockerLine = line;
}

void CServer::unlock()
{
    ZQ_ASSERT(m_LockCount > 0);
    --t_HeldServerLocks;
    // The owner is cleared at the outermost level alone, and while the mutex is still held. After
    // the mutex is released another thread may already have stored itself, and a late clear would
    // wipe that out.
    if (--m_LockCount == 0)
        m_Owner.store(nullptr, std::memory_order_release);
    m_Mutex.unlock();
}

int CServer::releaseHold()
{
    // Another thread may hold the server, so the owner is compared before the count is read. When
    // it is this thread, the mutex is held and no other thread can change m_LockCount.
    if (m_Owner.load(std::memory_order_acquire) != QThread::currentThread())
        return 0;
    // Copied because each unlock lowers m_LockCount. A hold of depth 2 takes two unlocks and
    // returns 2 for reacquire.
    const int levels = m_LockCount;
    for (int i = 0; i < levels; ++i)
        unlock();
    return levels;
}

// Restores the same depth, so the caller's own unlock calls still balance; 0 levels lock nothing.
// Other threads may have changed the record in the meantime.
void CServer::reacquire(int levels)
{
    for (int i = 0; i < levels; ++i)
        lock(__FILE__, __LINE__);
}

// A nonzero repository id has to come with a contract number; an id of 0 passes without one.
void CServer::checkContractNumber() const
{
    ZQ_ASSERT(!m_RepositoryID || !m_ContractNumber.isEmpty());
}

bool CServer::setServerDetails(const CDBQuery &row)
{
    m_ID = row.getUInt(QStringLiteral("ID"));
    // The stored URL can only be decrypted with the user's name. Both are checked before the other
    // fields are taken, so a failure has changed nothing but m_ID.
    const QString userName = ICoreRegServer::currentUserName();
    if (userName.isEmpty()) {
        ZQ_CRITICAL << "No user name!" << m_ID;
        return false;
    }
    CUserDataCrypter crypter(userName);
    QByteArray url;
    if (!crypter.decrypt(row.getByteArray(QStringLiteral("ServerURL")), url)) {
        ZQ_WARNING << "Decryption of Server URL Failed" << m_ID;
        return false;
    }
    if (url.isEmpty()) {
        ZQ_WARNING << "Server URL is Empty" << m_ID;
        return false;
    }

    m_ServerName = row.getString(QStringLiteral("ServerName"));
    m_ServerGlobalID = row.getByteArray(QStringLiteral("ServerGlobalID"));
    m_OwnerName = row.getString(QStringLiteral("ServerOwnerName"));
    m_CreationTime =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(row.getDouble(QStringLiteral("CreationTime"))), Qt::UTC);
    m_ServerURL = CTransferUrl();
    m_ServerURL.setEncodedUrl(url);
    m_RepositoryID = row.getUInt(QStringLiteral("RepositoryID"));
    m_ContractNumber = row.getString(QStringLiteral("ContractNumber"));
    checkContractNumber();
    m_PublicKeyID = row.getString(QStringLiteral("PublicKeyID"));
    // Added rather than assigned, so the flag given to the constructor survives a row that lacks
    // it.
    m_Flags |= row.getInt(QStringLiteral("ServerFlags"));
    m_LogPageSize = checkedLogPageSize(row.getUInt(QStringLiteral("LogPageSize")), "a stored server");
    setObjectName(m_ServerName);
    return true;
}

QString CServer::getOwnerDisplayName() const
{
    return userManager()->getDisplayName(m_OwnerName, QString());
}

bool CServer::isDefaultServer() const
{
    return m_ServerName == settings()->getString(SettingID::DefaultServer);
}

bool CServer::setServerURL(const CTransferUrl &url, bool notifyMembers)
{
    return setServerParameters(m_ServerName, url, notifyMembers);
}

bool CServer::setServerParameters(const QString &name, const CTransferUrl &url, bool notifyMembers)
{
    // The caller's hold of the server is given up for the database, the
    // Spaces and the backup, and taken again before returning.
    const int held = releaseHold();
    // Success and failure both come back here, so the caller's hold is restored either way.
    const bool result = storeServerParameters(name, url, notifyMembers);
    reacquire(held);
    return result;
}

// Compares the new values with a copy of the old ones and acts on the differences alone. When
// neither differs, no field is written and no Space, backup or member is involved.
bool CServer::storeServerParameters(const QString &name, const CTransferUrl &url, bool notifyMembers)
{
    QString oldName;
    CTransferUrl oldURL;
    {
        QMutexLocker locker(&m_Mutex);
        oldName = m_ServerName;
        oldURL = m_ServerURL;
    }
    const bool nameChanged = name != oldName;
    const bool urlChanged = url != oldURL;
    {
        // Name and URL share one transaction, and memory is changed only after its commit. Each
        // early return therefore leaves the record in memory as it was.
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (nameChanged && !api.setServerFieldString(m_ID, QStringLiteral("ServerName"), name))
            return false;
        if (urlChanged) {
            // A URL that cannot be encrypted is not stored: the stored one
            // must never become empty, or the server would no longer load.
            const QString userName = ICoreRegServer::currentUserName();
            CUserDataCrypter crypter(userName);
            QByteArray encrypted;
            if (userName.isEmpty() || !crypter.encrypt(url.asString().toUtf8(), encrypted) || encrypted.isEmpty()) {
                ZQ_CRITICAL << "unable to crypt server url";
                return false;
            }
            if (!api.setServerFieldBytes(m_ID, QStringLiteral("ServerURL"), encrypted))
                return false;
        }
        if (!transaction.commit())
            return false;
    }

    {
        // The lock covers just the assignments. The calls below work on Spaces, which must not
        // happen under a server's mutex.
        QMutexLocker locker(&m_Mutex);
        m_ServerName = name;
        if (urlChanged)
            m_ServerURL = url;
    }
    setObjectName(name);

    CSpaceManager *manager = spaceManager();
    // The global id ties Spaces to their server, and a new name or URL leaves it unchanged.
    if (urlChanged)
        manager->moveSpacesToServer(QString::fromLatin1(m_ServerGlobalID), url);
    // A new name alone also calls for a backup, though it moves no Space and sends no message.
    if (urlChanged || nameChanged)
        manager->performBackup();
    // The result is not passed on: the change is already stored, and each message that could not
    // be queued raises its own notification.
    if (urlChanged && notifyMembers)
        sendServerAccessToMembers();
    return true;
}

QList<quint32> CServer::memberAddressIDs() const
{
    const QByteArray globalID = m_ServerGlobalID;
    // One address can occur in several Spaces: address 7 in three of them gives one entry. The set
    // has no fixed order, hence the sort at the end.
    QSet<quint32> addressIDs;
    CSpaceIterator spaces = spaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    // Each Space arrives locked and is released at the end of the body, including those of other
    // servers. A continue placed before that unlock would leave a Space locked.
    while (spaces.next(space, 1, __FILE__, __LINE__)) {
        if (space->getDepotGlobalID() == globalID) {
            const QMap<quint32, CSpaceUser *> users = space->getUsers();
            for (const CSpaceUser *user : users) {
                // A removed member is not handed the server's new access.
                if (user->getAddressID() != 0 && user->getUserStatus() != CSpaceUser::U_KICKED)
                    addressIDs.insert(user->getAddressID());
            }
        }
        space->unlock();
    }
    QList<quint32> sorted = addressIDs.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

bool CServer::sendServerAccessToMembers()
{
    ICoreRegServer *client = ICoreRegServer::current();
    const QString globalID = QString::fromLatin1(m_ServerGlobalID);
    bool allQueued = true;
    for (quint32 addressID : memberAddressIDs()) {
        const QString recipient = userManager()->getAddress(addressID).getUserRegName();
        // An address without a registration name is passed over and does not count as a failure.
        if (recipient.isEmpty())
            continue;
        QSharedPointer<CChangeServerMessage> job(new CChangeServerMessage(0, 0));
        job->svrServerGlobalID = globalID;
        job->svrAddressID = addressID;
        job->srvUrl = m_ServerURL.asString();
        job->srvPageSize = quint32(m_LogPageSize);
        // With no current client, each recipient takes the failure path below. One failure does
        // not end the loop: if the second of three fails, the first and third are still queued and
        // the result is false.
        if (client && client->addInvitationJob(qSharedPointerCast<CRegServerMessage>(job)))
            continue;
        ZQ_CRITICAL << "Failed to queue server change message" << m_ServerName << addressID;
        CNotificationEvent event(CNotificationEvent::NET_ServerAccessFailedToSend);
        event.setUserName(recipient);
        sNotificationCenter()->addEvent(event);
        allQueued = false;
    }
    return allQueued;
}

void CServer::writeServerAccessData(CEncryptedXMLWriter &writer, bool allFlags) const
{
    writer.writeTextElement(QStringLiteral("RepositoryName"), m_ServerName);
    writer.writeTextElement(QStringLiteral("globalDepotID"), QString::fromLatin1(m_ServerGlobalID));
    writer.writeTextElement(QStringLiteral("HostUrl"), m_ServerURL.asString());
    writer.writeTextElement(QStringLiteral("OwnerName"), m_OwnerName);
    writer.writeTextElement(QStringLiteral("RepositoryCreated"), m_CreationTime.toString(TimeFormat));
    if (!m_PublicKeyID.isEmpty())
        writer.writeTextElement(QStringLiteral("HostName"), m_PublicKeyID);
    // A size of 0 is left out. A reader then starts from 0 and ends with the default of 2000.
    if (m_LogPageSize != 0)
        writer.writeNumberElement(QStringLiteral("logPageSize"), m_LogPageSize);
    if (m_RepositoryID != 0)
        writer.writeNumberElement(QStringLiteral("RepositoryID"), m_RepositoryID);
    if (!m_ContractNumber.isEmpty())
        writer.writeTextElement(QStringLiteral("ContractNumber"), m_ContractNumber);
    // LocalFlags is 1 | 2, so flags of 5 are written as 4, while 3 becomes 0 and the element is
    // omitted. With allFlags, 5 stays 5.
    const int flags = allFlags ? m_Flags : m_Flags & ~LocalFlags;
    if (flags != 0)
        writer.writeNumberElement(QStringLiteral("ServerFlags"), flags);
}

bool CServer::exportDataToFile(const CPath &path, bool keyFile)
{
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));
    writeServerAccessData(writer);
    writer.writeEndElement();
    writer.writeEndDocument();

    // The choice of key carries meaning: the reading side sets the company flag for whatever the
    // fixed key opens. A server exported with keyFile is therefore read back as a company server.
    if (keyFile || (m_Flags & IsCompanyServer)) {
        CStaticMasterCrypter crypter;
        if (!writer.writeFileEncrypted(&crypter, path)) {
            ZQ_CRITICAL << "failed to encrypt server access key file" << path.toString();
            return false;
        }
        return true;
    }
    CUserDataCrypter crypter(ICoreRegServer::currentUserName());
    if (!writer.writeFileEncrypted(&crypter, path)) {
        ZQ_CRITICAL << "failed to encrypt server access file" << path.toString();
        return false;
    }
    return true;
}

bool CServer::readServerAccessFile(const CPath &path)
{
    // Cleared first, so a record that is read again does not keep the flag from an earlier key
    // file.
    m_Flags &= ~IsCompanyServer;
    CUserDataCrypter userCrypter(ICoreRegServer::currentUserName());
    CEncryptedXMLReader reader;
    // A key file is expected to fail with the user's key, so nothing is refused until the second
    // key has failed as well. The second attempt uses a reader of its own.
    if (reader.readFileEncrypted(path, &userCrypter))
        return importServerAccessFile(reader);
    CStaticMasterCrypter masterCrypter;
    CEncryptedXMLReader keyReader;
    if (!keyReader.readFileEncrypted(path, &masterCrypter))
        return refuse(unreadableText());
    m_Flags |= IsCompanyServer;
    return importServerAccessFile(keyReader);
}

// Takes the same steps as readServerAccessFile for data already in memory, so a change to the
// order of the keys or to the flag belongs in both.
bool CServer::readServerAccessBytes(const QByteArray &encrypted)
{
    m_Flags &= ~IsCompanyServer;
    CUserDataCrypter userCrypter(ICoreRegServer::currentUserName());
    CEncryptedXMLReader reader;
    if (reader.readEncrypted(encrypted, &userCrypter))
        return importServerAccessFile(reader);
    CStaticMasterCrypter masterCrypter;
    CEncryptedXMLReader keyReader;
    if (!keyReader.readEncrypted(encrypted, &masterCrypter))
        return refuse(unreadableText());
    m_Flags |= IsCompanyServer;
    return importServerAccessFile(keyReader);
}

// The type given in the file overrides the scheme of the URL read before: "webdavs" turns it into
// davs. A text not listed here leaves the URL as it is.
void CServer::setServerType(const QString &type)
{
    if (type == QLatin1String("http"))
        m_ServerURL = withScheme(m_ServerURL, CTransferUrl::eZQ2, false);
    else if (type == QLatin1String("https"))
        m_ServerURL = withScheme(m_ServerURL, CTransferUrl::eZQ2, true);
    else if (type == QLatin1String("webdav"))
        m_ServerURL = withScheme(m_ServerURL, CTransferUrl::eDAV, false);
    else if (type == QLatin1String("webdavs"))
        m_ServerURL = withScheme(m_ServerURL, CTransferUrl::eDAV, true);
    else if (type == QLatin1String("zqp"))
        m_ServerURL = withScheme(m_ServerURL, CTransferUrl::eZQP, false);
}

bool CServer::importServerAccessFile(CEncryptedXMLReader &reader)
{
    QMap<QString, QString> attributes;
    reader.getAttributes(QStringLiteral("document"), attributes);
    QString created = attributes.value(QStringLiteral("created"));
    const QString type = attributes.value(QStringLiteral("type"));

    m_ServerGlobalID = reader.getStringValue(QStringLiteral("globalDepotID")).toLatin1();
    m_ServerURL = CTransferUrl();
    m_ServerURL.setEncodedUrl(reader.getStringValue(QStringLiteral("HostUrl")).toUtf8());
    const QString owner = reader.getStringValue(QStringLiteral("OwnerName"));
    // Only the part before the first mark is kept: "owner::rest" gives "owner", and a text without
    // the mark is kept whole.
    const int separator = owner.indexOf(QLatin1String("::"));
    m_OwnerName = separator < 0 ? owner : owner.left(separator);
    m_ServerName = reader.getStringValue(QStringLiteral("RepositoryName"));
    // The attribute of the document element wins; the separate element is read only when the
    // attribute is missing.
    if (created.isEmpty())
        created = reader.getStringValue(QStringLiteral("RepositoryCreated"));
    m_RepositoryID = reader.getUIntValue(QStringLiteral("RepositoryID"), 0);
    m_ContractNumber = reader.getStringValue(QStringLiteral("ContractNumber"));
    checkContractNumber();
    m_PublicKeyID = reader.getStringValue(QStringLiteral("HostName"));
    qint64 pageSize = 0;
    const bool pageSizeReadable = pageSizeFromText(reader.getStringValue(QStringLiteral("logPageSize")), pageSize);
    // An unreadable size arrives here as 0 and gets the default. The refusal itself follows in
    // acceptReadValues.
    m_LogPageSize = checkedLogPageSize(pageSize, "a server access file");
    const int readFlags = reader.getIntValue(QStringLiteral("ServerFlags"), 0);
    m_CreationTime = QDateTime::fromString(created, TimeFormat);
    m_CreationTime.setTimeSpec(Qt::UTC);

    const QString password = reader.getStringValue(QStringLiteral("Password"));
    const QString userName = reader.getStringValue(QStringLiteral("UserName"));
    // Runs after the URL was parsed, so these elements replace credentials contained in HostUrl,
    // while empty ones leave them in place.
    if (!password.isEmpty())
        m_ServerURL.setPassword(password);
    if (!userName.isEmpty())
        m_ServerURL.setUserName(userName);
    if (!type.isEmpty())
        setServerType(type);
    // Comes after setServerType, so an explicit type wins. A URL still of type eZQ1 keeps its
    // security: https gives zq2s, other schemes zq2.
    if (m_ServerURL.getType() == CTransferUrl::eZQ1)
        m_ServerURL = withScheme(m_ServerURL, CTransferUrl::eZQ2, isSecure(m_ServerURL));
    // A missing or unparseable time is replaced by the time of the import.
    if (!m_CreationTime.isValid())
        m_CreationTime = QDateTime::currentDateTimeUtc();
    // The id derived from a repository id is repeatable: 42 gives the MD5 of the text "42" in hex,
    // so separate imports of one repository agree on it. Without a repository id there is nothing
    // to derive from, and a new id is created.
    if (m_ServerGlobalID.isEmpty()) {
        if (m_RepositoryID != 0)
            m_ServerGlobalID =
                QCryptographicHash::hash(QByteArray::number(m_RepositoryID), QCryptographicHash::Md5).toHex();
        else
            m_ServerGlobalID = CGlobalIDGenerator::instance()->createGlobalID();
    }
    setObjectName(m_ServerName);
    // The fields are already assigned at this point, so after a refusal the record still holds
    // what was read, and callers have to go by the result.
    return acceptReadValues(readFlags, false, pageSizeReadable);
}

int CServer::checkedLogPageSize(qint64 size, const char *source)
{
    // The test runs on 64 bits before the narrowing, so a huge value cannot wrap into the range. 1
    // and 2000 are kept; 0, -5 and 2001 give 2000.
    if (size > 0 && size <= MaxLogPageSize)
        return int(size);
    ZQ_WARNING << "Log page size" << size << "of" << source << "is out of range; the default" << DefaultLogPageSize
               << "is taken";
    return DefaultLogPageSize;
}

// Flags are added and never removed here: a readFlags of 7 adds 4 for a file from elsewhere and 7
// for a backup.
bool CServer::acceptReadValues(int readFlags, bool allFlags, bool pageSizeReadable)
{
    // In a file from elsewhere only the publish flag travels: the company
    // flag comes from the fixed key material alone, the personal-cloud flag
    // from the constructor.
    m_Flags |= readFlags & (allFlags ? (LocalFlags | UseHttpsForPublish) : int(UseHttpsForPublish));
    // Trimmed for the test alone: a name of blanks is refused, while other names keep their outer
    // spaces.
    if (m_ServerName.trimmed().isEmpty())
        return refuse(tr("The server access data names no server."));
    // Only text that is no number is refused. A number out of range has already been replaced by
    // the default.
    if (!pageSizeReadable)
        return refuse(tr("The server access data holds a log page size that is no number."));
    return true;
}

// A wrong key and damaged data both show up as a failed read, so one text names both causes.
QString CServer::unreadableText()
{
    return tr("The server access data cannot be read: it is damaged or was not made for this user.");
}

bool CServer::refuse(const QString &message)
{
    m_ErrorMessage = message;
    ZQ_WARNING << "Server access data refused:" << message;
    return false;
}

bool CServer::readServerAccessData(const QDomElement &element)
{
    int readFlags = 0;
    qint64 pageSize = 0;
    bool pageSizeReadable = true;
    // Elements may come in any order; a repeated one overwrites the earlier value and unknown ones
    // are skipped. A missing element leaves its field as it was, except that a missing page size
    // gives the default.
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        const QString text = child.text();
        if (tag == QLatin1String("RepositoryName")) {
            m_ServerName = text;
        } else if (tag == QLatin1String("globalDepotID")) {
            m_ServerGlobalID = text.toLatin1();
        } else if (tag == QLatin1String("HostUrl")) {
            m_ServerURL = CTransferUrl();
            m_ServerURL.setEncodedUrl(text.toUtf8());
        } else if (tag == QLatin1String("OwnerName")) {
            const int separator = text.lastIndexOf(QLatin1String("::"));
            m_OwnerName = separator < 0 ? QString() : text.left(separator);
        } else if (tag == QLatin1String("RepositoryCreated")) {
            m_CreationTime = QDateTime::fromString(text, TimeFormat);
            m_CreationTime.setTimeSpec(Qt::UTC);
        } else if (tag == QLatin1String("HostName")) {
            m_PublicKeyID = text;
        } else if (tag == QLatin1String("logPageSize")) {
            pageSizeReadable = pageSizeFromText(text, pageSize);
        } else if (tag == QLatin1String("RepositoryID")) {
            m_RepositoryID = text.toUInt();
        } else if (tag == QLatin1String("ContractNumber")) {
            m_ContractNumber = text;
        } else if (tag == QLatin1String("ServerFlags")) {
            readFlags = text.toInt();
        }
    }
    setObjectName(m_ServerName);
    m_LogPageSize = checkedLogPageSize(pageSize, "a backed-up server");
    if (!acceptReadValues(readFlags, true, pageSizeReadable))
        return false;
    // These checks go beyond those for access files. A public key id needs both a repository id
    // and a contract number, so a key id with repository 42 but no contract is refused, while an
    // element with a URL and none of the three passes.
    if (m_ServerURL.isEmpty() || (!m_PublicKeyID.isEmpty() && (m_RepositoryID == 0 || m_ContractNumber.isEmpty())))
        return refuse(tr("The server access data is incomplete."));
    return true;
}
