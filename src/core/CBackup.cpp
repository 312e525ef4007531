/*
 * Writes the registered user's servers, Spaces and address book as one encrypted XML document, and
 * reads such files back to re-create what is absent. requestBackup decides by the locks the
 * calling thread holds whether backupSpacesAndServers runs at once or on a writer thread, which
 * takes its work from two flags under s_QueueMutex. The name of the last file is shared by the
 * whole process under s_FileMutex. On the way in, readBackupFile sorts the entries into
 * containers, which importServers, importSpaces and importUsers then work through entry by entry;
 * importPreviousBackup tries files newest first until one restores a Space.
 */
#include "core/CBackup.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>

#include "core/CGlobal.h"
#include "core/CCreateNewSpace.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBConnection.h"
#include "db/CLocking.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

namespace {

// The file written last in this run; writers may run on several threads.
QMutex s_FileMutex;
// Empty until a file name has been built, so the first backup of a run starts a file even when it
// is asked to reuse one.
CPath s_FileOfThisRun;

// Backups queued by callers that hold locks, and the thread writing them.
QMutex s_QueueMutex;
// Flags, not a count: several requests made while a write is running melt into one more write.
bool s_NewFileQueued = false;
bool s_ReuseQueued = false;
// May point to a thread that has already finished. Whoever takes the pointer out under
// s_QueueMutex owns the thread, waits for it and deletes it.
QThread *s_Writer = nullptr;

// Any one of the four conditions puts the write off. Waiting for further locks from here could
// deadlock, and a file written inside a transaction could hold rows that are rolled back later.
bool holdsLocks()
{
    return CSpace::locksHeldByCurrentThread() > 0 || CServer::locksHeldByCurrentThread() > 0
        || CLocking::global().isOwnedByCurrentThread() || CDBConnection::isInTransaction();
}

void writeQueuedBackups()
{
    for (;;) {
        bool reuseFile = false;
        {
            QMutexLocker locker(&s_QueueMutex);
            if (!s_NewFileQueued && !s_ReuseQueued)
                return;
            // A new file holds everything a rewrite of the last one would.
            reuseFile = !s_NewFileQueued;
            // Cleared before the write, so a request that arrives while the file is being written
            // sets its flag again and gets another round. With both flags set, reuseFile is false
            // and one new file serves both requests.
            s_NewFileQueued = false;
            s_ReuseQueued = false;
        }
        // Runs outside the queue mutex: a caller that holds locks must be able to queue a request
        // without waiting for a whole write.
        CBackup backup;
        backup.backupSpacesAndServers(reuseFile);
    }
}

// Empty when there is no current registration server; the file name then begins with the
// underscore.
QString loginDisplayName()
{
    ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer ? regServer->getDisplayName() : QString();
}

// Replaces one character by one, so the length stays: "Ann/Bob: x" becomes "Ann_Bob_ x". Different
// names can end up equal, as "a/b" and "a:b" do. importPreviousBackup puts the display name
// through the same function, otherwise it would not recognise the files written here.
QString safeFileNamePart(const QString &text)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString safe = text;
    for (QChar &c : safe) {
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    return safe;
}

// Tells apart a file that cannot be decrypted from one that is no document.
class CDecryptWatch : public IEncryption
{
public:
    explicit CDecryptWatch(const QString &identity)
        : m_Crypter(identity)
    {
    }
    QByteArray getKey(bool newFormat) override { return m_Crypter.getKey(newFormat); }
    bool encrypt(const QByteArray &in, QByteArray &out) override { return m_Crypter.encrypt(in, out); }
    bool decrypt(const QByteArray &in, QByteArray &out) override
    {
        // Holds the result of the last attempt and stays false when the reader does not call
        // decrypt at all; readBackupFile picks its error text by it.
        m_Decrypted = m_Crypter.decrypt(in, out);
        return m_Decrypted;
    }
    bool m_Decrypted = false;

private:
    CUserDataCrypter m_Crypter;
};

} // namespace

void CBackup::requestBackup(bool reuseFile)
{
    if (!sSettings()->getBool(SettingID::PerformBackup))
        return;
    // Without locks the file is written on the calling thread before this returns. A failure is
    // not passed on, since callers get no result.
    if (!holdsLocks()) {
        CBackup backup;
        backup.backupSpacesAndServers(reuseFile);
        return;
    }
    QThread *finished = nullptr;
    {
        QMutexLocker locker(&s_QueueMutex);
        (reuseFile ? s_ReuseQueued : s_NewFileQueued) = true;
        if (s_Writer && !s_Writer->isFinished())
            return;
        // A finished thread is swapped for a new one under the mutex, but waited for and deleted
        // after the mutex is released. The wait comes before the delete because destroying a
        // QThread that is still winding down is fatal.
        finished = s_Writer;
        s_Writer = QThread::create(&writeQueuedBackups);
        s_Writer->setObjectName(QStringLiteral("AccountBackup"));
        s_Writer->start();
    }
    if (finished) {
        finished->wait();
        delete finished;
    }
}

void CBackup::waitForQueuedBackups()
{
    // The pointer is taken under the mutex and waited for without it: the writer locks the same
    // mutex in each round, so waiting with it held would deadlock. For the same reason the caller
    // must not hold a lock the backup needs.
    QThread *writer = nullptr;
    {
        QMutexLocker locker(&s_QueueMutex);
        writer = s_Writer;
        s_Writer = nullptr;
    }
    if (!writer)
        return;
    writer->wait();
    delete writer;
}

CPath CBackup::makeBackupFileName(const CPath &folder, const QString &displayName, const QDateTime &localTime)
{
    // The two-argument arg() fills both places in one pass, so a display name that contains "%2"
    // is not expanded again. The time has a resolution of one second: two new files for one name
    // within the same second get the same name.
    const QString name = QStringLiteral("%1_%2.zqbk")
                             .arg(safeFileNamePart(displayName), localTime.toString(QStringLiteral("yy-MM-dd+hh-mm-ss")));
    // The file must lie directly in the folder, not merely somewhere below it. An empty path is
    // the refusal, and backupSpacesAndServers treats it as a failed backup.
    const CPath file = folder.childPath(name);
    if (!file.isSubPath(folder, Qt::CaseSensitive) || file.getParent() != folder)
        return CPath();
    return file;
}

bool CBackup::backupSpacesAndServers(bool reuseFile)
{
    ZQ_INFO << "Account backup requested, reuse file:" << reuseFile;
    CUserDataCrypter crypter(ICoreRegServer::currentUserName());
    CEncryptedXMLWriter writer(&crypter);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));

    writer.writeStartElement(QStringLiteral("ServerList"));
    CServerIterator servers = sSpaceManager()->getServerIterator(false);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        // Written as a condition around the output and not as a continue, so that the unlock below
        // is reached for a skipped server too.
        if ((server->getFlags() & CServer::IsMyCloudServer) == 0) {
            writer.writeStartElement(QStringLiteral("Server"));
            server->writeServerAccessData(writer, true);
            writer.writeEndElement();
        }
        server->unlock();
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("SpaceList"));
    CSpaceIterator spaces = sSpaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 0, __FILE__, __LINE__)) {
        // Unlike the server loop there is no unlock at the end of this one, so skipping here
        // leaves nothing held.
        if (GONE_PHASE(space->getPhase()))
            continue;
        writer.writeStartElement(QStringLiteral("Space"));
        space->writeSpaceAccessData(writer);
        writer.writeEndElement();
    }
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("UserList"));
    // The element names are the ones importUsers looks for; a name changed on one side alone would
    // be ignored silently on reading.
    for (const CUserAddress &address : userManager()->getAddressList()) {
        writer.writeStartElement(QStringLiteral("User"));
        writer.writeTextElement(QStringLiteral("UserName"), address.getUserRegName());
        writer.writeTextElement(QStringLiteral("RegServerName"), address.getRegServerName());
        writer.writeTextElement(QStringLiteral("UserEmail"), address.getRegEmail());
        writer.writeNumberElement(QStringLiteral("AddressFlags"), address.getAddressFlags());
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();

    // The document is complete by now, so the mutex covers just the choice of the file and its
    // writing, and no server or Space is visited while it is held. It also keeps two threads from
    // writing the same file at once.
    QMutexLocker locker(&s_FileMutex);
    // Four calls with reuseFile true, true, false, true write the files A, A, B, B.
    if (!reuseFile || s_FileOfThisRun.isEmpty()) {
        const CPath folder = sSettings()->getPath(SettingID::BackupPath);
        if (folder.isEmpty() || (!QFileInfo(folder.toString()).isDir() && !QDir().mkpath(folder.toString())))
            return false;
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch()).toLocalTime();
        const CPath file = makeBackupFileName(folder, loginDisplayName(), now);
        if (file.isEmpty()) {
            ZQ_CRITICAL << "No backup file name for the display name";
            return false;
        }
        // Remembered before the write: if that fails, a later call with reuseFile tries the same
        // name again.
        s_FileOfThisRun = file;
    }
    if (!writer.writeFileEncrypted(&crypter, s_FileOfThisRun)) {
        ZQ_CRITICAL << "Failed to encrypt and save backup";
        return false;
    }
    return true;
}

bool CBackup::readBackupFile(const CPath &file, QList<QDomElement> &servers, QMap<QString, CSpaceAccessData> &spaces,
                             QList<QDomElement> &users, QString *errorText, bool requireEncrypted)
{
    CDecryptWatch crypter(ICoreRegServer::currentUserName());
    CEncryptedXMLReader reader(&crypter);
    reader.setRequireEncrypted(requireEncrypted);
    QDomDocument document;
    if (!reader.readFileEncrypted(file) || !reader.getDocument(document)) {
        if (errorText) {
            *errorText = crypter.m_Decrypted ? tr("Failed to parse file: %1").arg(file.toString())
                                             : tr("Failed to decrypt file: %1").arg(file.toString());
        }
        return false;
    }
    m_Documents.append(document);
    // The tag of the list decides where its entries go; entries of an unknown list are passed over
    // without an error.
    for (QDomElement list = document.documentElement().firstChildElement(); !list.isNull();
         list = list.nextSiblingElement()) {
        const QString tag = list.tagName();
        for (QDomElement entry = list.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
            if (tag == QLatin1String("ServerList")) {
                servers.append(entry);
            } else if (tag == QLatin1String("SpaceList")) {
                // The map keeps one description for each global ID, so the entry read last wins:
                // with files A and B naming the same Space, B's data remain. Servers and users are
                // appended, and repeated ones are left to the imports.
                CSpaceAccessData data;
                data.readFromElement(entry);
                spaces.insert(QString::fromLatin1(data.m_GlobalSpaceID), data);
            } else if (tag == QLatin1String("UserList")) {
                users.append(entry);
            }
        }
    }
    return true;
}

bool CBackup::readBackupFiles(const QList<CPath> &files, QList<QDomElement> &servers,
                              QMap<QString, CSpaceAccessData> &spaces, QList<QDomElement> &users, QStringList *errors)
{
    // One bad file does not stop the others. The containers are added to and not cleared, so after
    // a false result they still hold what the readable files gave.
    bool result = true;
    for (const CPath &file : files) {
        QString errorText;
        if (!readBackupFile(file, servers, spaces, users, &errorText)) {
            result = false;
            if (errors)
                errors->append(errorText);
        }
    }
    return result;
}

bool CBackup::importServers(const QList<QDomElement> &servers, int &imported, QStringList *errors)
{
    imported = 0;
    bool result = true;
    for (const QDomElement &element : servers) {
        QString name;
        bool created = false;
        QString reason;
        if (!sSpaceManager()->importServerFromBackup(element, false, name, false, created, &reason)) {
            result = false;
            if (errors)
                errors->append(tr("Failed to import server: %1").arg(reason));
            ZQ_CRITICAL << "Failed to import server" << name << reason;
            continue;
        }
        // A server can be accepted without being created; it then counts neither as imported nor
        // as an error.
        if (created)
            ++imported;
    }
    return result;
}

bool CBackup::importSpaces(const QList<CSpaceAccessData> &spaces, int &imported, QStringList *errors)
{
    imported = 0;
    bool result = true;
    for (const CSpaceAccessData &data : spaces) {
        // A Space already known is left as it is, which makes a second import of the same file
        // harmless: it reports success with 0 imported.
        if (sSpaceManager()->getSpaceIDByGlobalID(QString::fromLatin1(data.m_GlobalSpaceID)) != 0)
            continue;
        CCreateNewSpace creator;
        if (creator.createArchiveSpace(data)) {
            ++imported;
            continue;
        }
        result = false;
        if (errors)
            errors->append(tr("Failed to import space: %1").arg(creator.getErrorMessage()));
        ZQ_CRITICAL << "Failed to import space:" << creator.getErrorMessage();
    }
    return result;
}

bool CBackup::importUsers(const QList<QDomElement> &users, int &imported, QStringList *errors)
{
    imported = 0;
    bool result = true;
    for (const QDomElement &user : users) {
        QString name;
        QString regServer;
        QString email;
        int flags = 0;
        // The children may come in any order, and a missing one leaves its default, empty text or
        // 0.
        for (QDomElement child = user.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const QString tag = child.tagName();
            if (tag == QLatin1String("UserName")) {
                name = child.text();
            } else if (tag == QLatin1String("RegServerName")) {
                regServer = child.text();
            } else if (tag == QLatin1String("UserEmail")) {
                email = child.text();
            } else if (tag == QLatin1String("AddressFlags")) {
                bool ok = false;
                flags = child.text().toInt(&ok);
                if (!ok) {
                    ZQ_ASSERT(ok);
                    flags = 0;
                }
            }
        }
        if (userManager()->findAddressID(name, email) != 0)
            continue;
        quint32 addressID = 0;
        bool changed = false;
        // The number itself is not kept: 0 or unreadable text makes the address visible, another
        // value makes it invisible.
        const auto mode = flags != 0 ? CUserManager::AM_SetInvisible : CUserManager::AM_SetVisible;
        if (userManager()->addOrUpdateAddress(name, regServer, email, mode, addressID, changed, false)) {
            ++imported;
            ZQ_INFO << "Imported user:" << name << regServer << email;
            continue;
        }
        result = false;
        if (errors)
            errors->append(tr("Failed to import user: %1").arg(formatNameAndEmail(name, email)));
        ZQ_CRITICAL << "Failed to import user:" << name << regServer << email;
    }
    return result;
}

bool CBackup::importPreviousBackup()
{
    const QString folder = sSettings()->getPath(SettingID::BackupPath).toString();
    const QString userName = ICoreRegServer::currentUserName();
    // Files are named after the display name made safe; the user name is
    // what older installations wrote.
    const QString displayName = safeFileNamePart(loginDisplayName());
    ZQ_LOG << "Automatic import of backup" << userName << folder;
    // The name before "_yy-MM-dd+hh-mm-ss.zqbk".
    constexpr int SuffixLength = 23;
    // QDir::Time sorts the newest file first, and the loop below relies on that order.
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Time);
    int emptyBackups = 0;
    int failedBackups = 0;
    for (const QFileInfo &file : files) {
        const QString name = file.fileName();
        // A name of 23 characters or fewer has no room for an owner before the suffix.
        if (!name.endsWith(QLatin1String(".zqbk")) || name.size() <= SuffixLength)
            continue;
        // Cut by length and not at an underscore, because names may contain one: "Ann_Lee" gives a
        // file name of 7 + 23 = 30 characters, and the first 7 are the owner.
        const QString owner = name.left(name.size() - SuffixLength);
        if (owner != userName && owner != displayName)
            continue;
        ZQ_INFO << "Restoring backup from" << file.filePath();
        int spacesImported = 0;
        // An unreadable file gives way to the next older one.
        if (!importLatestBackup(CPath::fromLocalPath(file.filePath()), false, spacesImported)) {
            ZQ_WARNING << "Failed to restore from backup" << file.filePath();
            ++failedBackups;
            continue;
        }
        // A file that restores no Space counts as empty, though servers and users it held have
        // been imported by now. The search then goes on with the next older file.
        if (spacesImported > 0) {
            ZQ_LOG << "Backup retored from" << file.filePath() << spacesImported;
            return true;
        }
        ++emptyBackups;
    }
    // Reached when no file restored a Space. One unreadable file among several empty ones is
    // enough for false.
    if (failedBackups > 0) {
        ZQ_CRITICAL << "No backup could be restored" << userName << folder << failedBackups;
        return false;
    }
    if (emptyBackups > 0)
        ZQ_WARNING << "All backups found were empty" << userName << folder << emptyBackups;
    else
        ZQ_WARNING << "No backup found" << userName << folder;
    return true;
}

bool CBackup::importLatestBackup(const CPath &file, bool backupAfterImport, int &spacesImported)
{
    spacesImported = 0;
    QList<QDomElement> servers;
    QMap<QString, CSpaceAccessData> spaces;
    QList<QDomElement> users;
    QString errorText;
    if (!readBackupFile(file, servers, spaces, users, &errorText, true)) {
        ZQ_CRITICAL << "Failed to read the account backup" << errorText;
        return false;
    }
    int serversImported = 0;
    int usersImported = 0;
    // The results are ignored on purpose of the contract: once the file could be read, this
    // returns true even if single entries fail.
    importServers(servers, serversImported);
    importSpaces(spaces.values(), spacesImported);
    importUsers(users, usersImported);
    // Imported users alone do not lead to a new backup.
    if (backupAfterImport && (serversImported > 0 || spacesImported > 0))
        sSpaceManager()->performBackup();
    return true;
}
