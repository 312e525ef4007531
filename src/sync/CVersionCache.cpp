/*
 * Keeps file versions as entries of zip packages, one package per Space being filled at a time,
 * and copies them out again. A write runs from copyIn to copyInWith, which holds the current
 * package, opens it, has it backed up, writes the entry and closes the zip; a failed write or
 * close goes back through recoverPackage. The package log names the package being filled, and
 * endPackage gives that package its database row and takes it out of the log. m_Mutex guards the
 * fields in memory, while m_PackageBusy holds the package through slow file work, with
 * m_PackageFree waking those who wait. startPackage, endPackage and remove take the global lock
 * before m_Mutex, so they must be called with m_Mutex released.
 */
#include "sync/CVersionCache.h"

#include <openssl/evp.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include <QDateTime>
#include <QThread>
#include <cerrno>
#include <future>
#include <memory>
#include <system_error>

#include "core/CAppDataManager.h"
#include "core/CGlobalLocker.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CDiskFreeSpaceCheckTask.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CHash.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CDir.h"
#include "fs/CFSVolumeInfo.h"
#include "misc/GlobalIDName.h"
#include "misc/CClock.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CArchiveManager.h"
#include "sync/CPackageFile.h"
#include "sync/CPreparedContent.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

namespace {

// Margin that exists() subtracts from the current time: a package whose recorded access is younger
// than this is not touched again, which spares a database write on repeated checks.
constexpr qint64 TouchIntervalMSecs = 60000;

// The file a failed write went to and the system's reason for it (the errno
// the failed write left): an entry of a package names the package.
QString writeFailureText(QIODevice *destination, int systemError)
{
    // Stays empty for a device that is neither a file nor a package entry; the text is then the
    // bare reason.
    QString name;
    if (const auto *file = qobject_cast<QFile *>(destination))
        name = file->fileName();
    else if (const auto *entry = qobject_cast<QuaZipFile *>(destination))
        name = entry->getZip() ? CPackageFile::nameOf(*entry->getZip()) : QString();
    // Callers set errno to 0 before the write, so 0 here means that no system call failed (the
    // fault may lie in the deflating) and the device's own text is used instead.
    const QString reason = systemError != 0 ? CPlatformError::text(systemError) : destination->errorString();
    return name.isEmpty() ? reason : name + QStringLiteral(": ") + reason;
}

// Deflate gains nothing on content that is compressed or encrypted already
// and crawls through it at a few dozen MB/s: a large file whose samples (its
// start and its middle) do not shrink by 3 % at the fastest level is stored.
bool looksIncompressible(QIODevice &input, qint64 size)
{
    // Below 1 MiB the samples are not worth reading: the answer is false and the file is deflated.
    // From 1 MiB on, the middle lies at 512 KiB or later, so a full 64 KiB sample fits behind it.
    constexpr qint64 MinimumSize = 1048576;
    constexpr int SampleSize = 65536;
    if (size < MinimumSize)
        return false;
    // compressBound is zlib's worst case for this input length, so compress2 cannot fail for lack
    // of room on a sample that grows.
    QByteArray compressed(int(compressBound(SampleSize)), Qt::Uninitialized);
    // The middle is rounded down to a 4096-byte boundary: a size of 3000001 gives 1500000, which
    // becomes 1499136.
    for (const qint64 offset : { qint64(0), (size / 2) & ~qint64(4095) }) {
        if (!input.seek(offset))
            return false;
        const QByteArray sample = input.read(SampleSize);
        uLongf length = uLongf(compressed.size());
        // A sample of 65536 bytes shrinks enough when it comes out at 63569 bytes or less (63569 *
        // 100 < 65536 * 97). One such sample settles it, and so does a short read or a zlib error:
        // in doubt the file is deflated.
        if (sample.size() < SampleSize
            || compress2(reinterpret_cast<Bytef *>(compressed.data()), &length,
                         reinterpret_cast<const Bytef *>(sample.constData()), uLong(sample.size()), 1)
                   != Z_OK
            || length * 100 < uLongf(sample.size()) * 97) {
            // Rewound because the samples moved the position of the very device that is copied
            // afterwards.
            input.seek(0);
            return false;
        }
    }
    return input.seek(0);
}

// Feeds the chunks of a copy to a digest in their order, on a thread of its
// own when asked to: the chunk handed in must stay as it is until the next
// add or wait.
class CChunkHasher
{
public:
    // The context is borrowed and has to outlive the hasher. copyData declares the context and the
    // buffers before the hasher, so they are destroyed after it.
    CChunkHasher(EVP_MD_CTX *context, bool beside) : m_Context(context), m_Beside(beside) {}
    // Waiting here covers the early returns of copyData: a running task still reads the buffer and
    // updates the context, and both are about to be freed.
    ~CChunkHasher() { wait(); }
    CChunkHasher(const CChunkHasher &) = delete;
    CChunkHasher &operator=(const CChunkHasher &) = delete;

    // Waiting for the previous chunk first keeps the digest in the order of the data and the
    // context in use by one thread at a time.
    void add(const char *data, qint64 length)
    {
        wait();
        if (m_Beside) {
            try {
                // The task captures the pointer, not the bytes, which is why the caller may not
                // refill the buffer while the task runs.
                m_Pending = std::async(std::launch::async, [this, data, length] { update(data, length); });
                return;
            } catch (const std::system_error &) {
                // No thread to be had: hashed here.
            }
        }
        update(data, length);
    }

    void wait()
    {
        // The future is valid only between the start of a task and its get(), so waiting before
        // the first chunk, or twice in a row, does nothing.
        if (m_Pending.valid())
            m_Pending.get();
    }

private:
    void update(const char *data, qint64 length) { EVP_DigestUpdate(m_Context, data, static_cast<size_t>(length)); }

    EVP_MD_CTX *m_Context;
    const bool m_Beside;
    std::future<void> m_Pending;
};

} // namespace

CVersionCache::CVersionCache(CSpace *space, CArchiveManager *archiveManager)
    : m_CacheSpace(space)
    , m_ArchiveManager(archiveManager)
{
    // Queued because setArchived emits inside an open transaction and often under the global lock:
    // the receiver runs later, from its own event loop, and not in the middle of that work.
    const bool connect_result = connect(this, &CVersionCache::versionEntryChanged, CSwitchBoard::instance(),
                                        &CSwitchBoard::versionEntryChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CVersionCache::~CVersionCache()
{
    // A session never ended leaves its backup in the log: the next start
    // puts the package back, as after a crash.
    if (m_Session.zip)
        closePackage(m_Session.zip);
}

CArchiveManager *CVersionCache::archiveManager() const
{
    // Resolved at use: a Space is built long before the manager is needed.
    return m_ArchiveManager ? m_ArchiveManager : sArchiveManager();
}

CPath CVersionCache::archivePath() const
{
    // Looking for a package log makes no manager (with its tasks) yet.
    CArchiveManager *manager = m_ArchiveManager ? m_ArchiveManager : CArchiveManager::existing();
    // Without a manager the default path stands in, so the log can be looked for at any time.
    return manager ? manager->getArchivePath() : CArchiveManager::defaultArchivePath();
}

QByteArray CVersionCache::getCurrentResourceID() const
{
    QMutexLocker locker(&m_Mutex);
    return m_CurrentResourceID;
}

// -1 means that the count is not known: there is no current package, or it was taken over from the
// package log, which gives no count to this class.
int CVersionCache::getCurrentFileCount() const
{
    QMutexLocker locker(&m_Mutex);
    return m_CurrentFileCount;
}

// The id becomes a folder and a file name in getPackageDir and getPackagePath, so one that is no
// valid resource name is refused before a path is built. The log gets at most its first 64 bytes,
// in hex, so that odd bytes stay readable.
bool CVersionCache::isValidResourceID(const QByteArray &resourceID)
{
    if (CSpace::isValidResourceName(QString::fromLatin1(resourceID)))
        return true;
    ZQ_ERROR << "Refused resource id of the version cache" << QString::fromLatin1(resourceID.left(64).toHex());
    return false;
}

CPath CVersionCache::getSpaceDir() const
{
    return PackageLog::folderOf(archivePath(), m_CacheSpace->getGlobalID());
}

// Packages are spread over subfolders named by the first two characters of the id, in upper case:
// an id starting with "ab12" lies in folder "AB". A refused id gives an empty path, which callers
// have to check for.
CPath CVersionCache::getPackageDir(const QByteArray &resourceID, bool create) const
{
    if (!isValidResourceID(resourceID))
        return CPath();
    const CPath dir = getSpaceDir().childPath(QString::fromLatin1(resourceID.left(2)).toUpper());
    if (create)
        CFile::ensureDirectory(dir);
    return dir;
}

CPath CVersionCache::getPackagePath(const QByteArray &resourceID, bool create) const
{
    const CPath dir = getPackageDir(resourceID, create);
    if (dir.isEmpty())
        return CPath();
    return dir.childPath(QString::fromLatin1(resourceID).toUpper());
}

// A file that is missing or cannot be queried gives 0, the same as an empty one. copyInWith relies
// on this for a package that has no file yet.
qint64 CVersionCache::fileSize(const CPath &path)
{
    CPlatformFileSystem::EntryTimes status;
    return CPlatformFileSystem::entryTimes(path.toString(), true, &status) ? status.size : 0;
}

// Reads m_CurrentResourceID without locking: the caller holds m_Mutex, as copyInWith does.
qint64 CVersionCache::getCurrentPackageSize() const
{
    if (m_CurrentResourceID.isEmpty())
        return 0;
    return fileSize(getPackagePath(m_CurrentResourceID, false));
}

// ---- initialisation ------------------------------------------------------------------

void CVersionCache::initVersionCache()
{
    CPath logPath;
    {
        QMutexLocker locker(&m_Mutex);
        logPath = getSpaceDir().childPath(QStringLiteral("package-log"));
    }
    // exists() follows links and says no for a dangling one, so a link is asked for separately;
    // otherwise a broken link in the log's place would pass for no log.
    if (!QFileInfo::exists(logPath.toString()) && !QFileInfo(logPath.toString()).isSymLink()) {
        // Without the Space's folder there is no package that could lack its row.
        if (!QFileInfo(logPath.getParent().toString()).isDir())
            return;
        // No log names a package: one being filled when the log was lost
        // gets its row now rather than at the next write.
        CGlobalLocker global;
        QMutexLocker locker(&m_Mutex);
        registerUnlistedPackages();
        return;
    }
    // The log is read before the recovery, since recoverPackage needs to know which package the
    // log names. A write cut short by a crash is undone here, before new versions are added.
    if (startPackage()) {
        recoverPackage();
        return;
    }
    ZQ_CRITICAL << "Failed to start package!" << logPath.toString();
    // A log that cannot be used is deleted, so that the next start can write a fresh one. Deleting
    // fails when a directory has taken its place, which is dealt with below.
    if (CFile::remove(logPath))
        return;
    ZQ_WARNING << "Correction of previous bug that created a directory:" << logPath.toString();
    CDir dir(logPath.getParent());
    if (!dir.rmdir(CPath(logPath.getName()), true))
        ZQ_CRITICAL << "Failed to remove package!?" << logPath.toString();
}

// ---- starting and ending packages ----------------------------------------------------

bool CVersionCache::startPackage()
{
    // Safe to repeat: with a package already current it returns true at once. Otherwise the
    // package named in the log is resumed, or a new id is written to the log. The global lock
    // comes first, then m_Mutex, the same order as in endPackage.
    CGlobalLocker global;
    QMutexLocker locker(&m_Mutex);
    if (!m_CurrentResourceID.isEmpty())
        return true;

    if (openLog()) {
        registerUnlistedPackagesIfLost();
        m_CurrentResourceID = m_PackageLog.resourceID;
        if (!m_CurrentResourceID.isEmpty()) {
            // The number of entries in a resumed package is unknown until something counts them;
            // copyInWith leaves -1 as it is.
            m_CurrentFileCount = -1;
            CDBAPI api;
            // endPackage writes the row before it clears the log. A log naming a package that has
            // a row is therefore left over from an ending that was cut short, and that package
            // must not grow any more, as its size is recorded. A new id is used instead.
            CDBQuery query = api.getPackage(m_CurrentResourceID);
            if (query.isActive() && query.next()) {
                ZQ_CRITICAL << "package already exists in db:" << QString::fromLatin1(m_CurrentResourceID);
                m_CurrentResourceID.clear();
            } else if (!isValidResourceID(m_CurrentResourceID)) {
                m_CurrentResourceID.clear();
            } else {
                return true;
            }
        }
        const QByteArray id = CGlobalIDGenerator::instance()->createGlobalID();
        m_CurrentResourceID = id;
        m_PackageLog.resourceID = id;
        m_CurrentFileCount = 0;
        // A new package has no earlier state to go back to, so the log must not offer the backup
        // of the previous one.
        m_PackageLog.containsBackup = false;
        m_PackageLog.backupSize = 0;
        // The package becomes current only once the log names it on disk. If the header cannot be
        // written, the id is dropped again below, since after a crash nothing would point to the
        // package.
        if (m_PackageLog.writeHeader()) {
            ZQ_TRACE << "starting new package:" << QString::fromLatin1(id);
            return true;
        }
    }
    m_CurrentResourceID.clear();
    m_CurrentFileCount = -1;
    return false;
}

// The package ends for good whatever becomes of the caller's transaction: it
// holds versions that earlier transactions stored. When that transaction is
// rolled back, the row is written again on its own.
void CVersionCache::keepPackageRowOnRollback(quint32 spaceID, const QByteArray &resourceID, qint64 size)
{
    // The values are captured rather than this, as the action runs later, when the cache object
    // may be gone.
    CDBConnection::addRollbackAction([spaceID, resourceID, size] {
        CDBAPI api;
        if (!api.insertPackage(spaceID, resourceID, size, S_NEW))
            ZQ_CRITICAL << "the row of an ended package could not be written again:" << QString::fromLatin1(resourceID);
    });
}

bool CVersionCache::endPackage(const QByteArray &givenResourceID, bool force)
{
    // Compared and stored in one spelling, since the current package is recognised by comparing
    // ids.
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    if (resourceID.isEmpty())
        zqPrintAssert("!resource_id.isEmpty()", __FILE__, __LINE__);
    CGlobalLocker global;
    QMutexLocker locker(&m_Mutex);
    // Another thread may have ended the package between the caller's look and this call. The wish
    // is then fulfilled already, hence true.
    if (!acquireCurrentPackage(resourceID))
        return true;

    const CPath path = getPackagePath(m_CurrentResourceID, false);
    const qint64 size = fileSize(path);
    // Only a forced end can discard the file, and only when the package holds no entries or is no
    // larger than EmptyPackageSize. An unknown count of -1 does not count as empty: with a larger
    // size the package gets its row like any other.
    if (!force || (m_CurrentFileCount != 0 && size > EmptyPackageSize)) {
        CDBAPI api;
        const quint32 spaceID = m_CacheSpace->getSpaceID();
        // Without its row the package stays current and is merely released, so its versions remain
        // reachable through the log and a later call can end it.
        if (!api.insertPackage(spaceID, m_CurrentResourceID, size, S_NEW)) {
            m_PackageBusy = false;
            m_PackageFree.wakeAll();
            return false;
        }
        keepPackageRowOnRollback(spaceID, m_CurrentResourceID, size);
        // A package joins the cache total when it is ended, not while it grows;
        // removePackageFromDB takes the size out again.
        archiveManager()->addToCacheSize(size);
    } else {
        ZQ_WARNING << "Package is corrupt and empty, removing it" << path.toString();
        if (QFileInfo::exists(path.toString()))
            CFile::remove(path);
    }

    // The ended package keeps what the session wrote into it.
    if (m_Session.backupOf == m_CurrentResourceID) {
        m_Session.backupOf.clear();
        m_Session.entries = 0;
    }
    // A failure here does not undo the ending. Where the row was written, the next startPackage
    // finds it for the id still in the log and passes that id over.
    if (!openLog()) {
        ZQ_WARNING << "Unable to open package log file, to end current package" << QString::fromLatin1(m_CurrentResourceID);
    } else {
        m_PackageLog.resourceID.clear();
        m_PackageLog.containsBackup = false;
        m_PackageLog.backupSize = 0;
        if (!m_PackageLog.writeHeader())
            ZQ_WARNING << "Unable to wrote package log file header, to end current package"
                       << QString::fromLatin1(m_CurrentResourceID);
    }
    m_CurrentResourceID.clear();
    m_CurrentFileCount = -1;
    // Released in place because m_Mutex is held already and releaseCurrentPackage would lock it
    // again. Threads waiting for this package wake, see that the id has changed and get false from
    // acquireCurrentPackage.
    m_PackageBusy = false;
    m_PackageFree.wakeAll();
    return true;
}

// ---- the current package -----------------------------------------------------------------

bool CVersionCache::acquireCurrentPackage(const QByteArray &resourceID)
{
    // The caller holds m_Mutex, which the wait below gives up while it sleeps. True means that the
    // package is now held and must be released; false means that the id is not the current package
    // and nothing is held.
    if (m_Session.zip && resourceID == m_CurrentResourceID && isSessionThread())
        parkSession();
    // The id is compared again after each wake-up, since the holder may have ended the package in
    // the meantime.
    while (resourceID == m_CurrentResourceID && m_PackageBusy)
        m_PackageFree.wait(&m_Mutex);
    if (resourceID.isEmpty() || resourceID != m_CurrentResourceID)
        return false;
    m_PackageBusy = true;
    return true;
}

void CVersionCache::releaseCurrentPackage()
{
    // For callers that do not hold m_Mutex. Everyone is woken, not just one thread, because
    // m_PackageFree also serves those waiting for a session to end: a single wake-up could reach
    // the wrong one.
    QMutexLocker locker(&m_Mutex);
    m_PackageBusy = false;
    m_PackageFree.wakeAll();
}

bool CVersionCache::writePrepared(const CPreparedContent &prepared, QIODevice &entry, QByteArray *md5,
                                  bool *writeFailed)
{
    *writeFailed = false;
    // The bytes go out as they were prepared and the digest comes with them, so nothing is
    // deflated or hashed here. Empty data writes nothing and succeeds.
    const QByteArray &data = prepared.deflated;
    for (qint64 written = 0; written < data.size();) {
        // Cleared so that a failure reports its own cause and not the leftover of an earlier call.
        errno = 0;
        const qint64 count = entry.write(data.constData() + written, data.size() - written);
        if (count <= 0) {
            ZQ_CRITICAL << "Unable to write to" << writeFailureText(&entry, errno);
            *writeFailed = true;
            return false;
        }
        written += count;
    }
    if (md5)
        *md5 = prepared.md5;
    return true;
}

// Copies exactly size bytes and hashes them on the way. writeFailed tells a failing destination
// from a failing source: copyEntryOut needs this to blame a full disk and not the package.
bool CVersionCache::copyData(QByteArray *md5, QIODevice *source, QIODevice *destination, qint64 size,
                             bool *writeFailed)
{
    if (writeFailed)
        *writeFailed = false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr);
    // Small versions are the common case: no 4 MiB buffer for a 4 KiB file.
    const int bufferSize = static_cast<int>(qBound<qint64>(1, size, CopyBufferSize));
    // A large file is hashed beside the copy: one buffer is hashed while
    // the other is written and filled again.
    const bool beside = size >= ParallelHashSize;
    // The second buffer is allocated only when hashing runs beside the copy. Sizes follow the
    // content: 10000 bytes get one buffer of 10000, and size 0 still gets one byte.
    QByteArray buffers[2] = { QByteArray(bufferSize, Qt::Uninitialized),
                              beside ? QByteArray(bufferSize, Qt::Uninitialized) : QByteArray() };
    CChunkHasher hasher(context.get(), beside);
    int current = 0;
    qint64 total = 0;
    while (total < size && !source->atEnd()) {
        char *buffer = buffers[current].data();
        // Reading stops at size even if the source has grown since it was measured; one that has
        // shrunk ends the loop early and fails the check on the total.
        const qint64 read = source->read(buffer, qMin<qint64>(bufferSize, size - total));
        if (read <= 0) {
            ZQ_CRITICAL << "Unexpected EOF" << source->errorString();
            return false;
        }
        // With two buffers, chunk 1 in the first is hashed while it is written and while chunk 2
        // is read into the second. Adding chunk 2 waits for chunk 1, so the first buffer is free
        // again by the time chunk 3 is read into it.
        hasher.add(buffer, read);
        total += read;
        // A short write (a volume filling up) is written on until the
        // destination reports its error.
        for (qint64 written = 0; written < read;) {
            errno = 0;
            const qint64 count = destination->write(buffer + written, read - written);
            if (count <= 0) {
                ZQ_CRITICAL << "Unable to write to" << writeFailureText(destination, errno);
                if (writeFailed)
                    *writeFailed = true;
                return false;
            }
            written += count;
        }
        if (beside)
            current = 1 - current;
    }
    // The last chunk may still be in the works; finishing the digest before it is done would give
    // a wrong MD5.
    hasher.wait();
    // A copy shorter than expected is never taken for the whole file.
    if (total != size) {
        zqPrintAssert("total_read == size", __FILE__, __LINE__);
        ZQ_CRITICAL << "Copied" << total << "bytes of" << size;
        return false;
    }
    if (md5)
        *md5 = CHash::md5Final(context.get());
    return true;
}

// ---- writing and reading versions ------------------------------------------------------

bool CVersionCache::copyIn(CArchiveManager *archiveManager, const CPath &source, const QByteArray &entryName,
                           QByteArray *resourceID, QByteArray *md5, bool *entryRefused)
{
    // Cleared before the source is opened: a source that cannot be read is not reported as a
    // refused entry.
    if (entryRefused)
        *entryRefused = false;
    CFile input(source);
    // copyData reads in blocks of its own: no read buffer of 16 KiB for each
    // file, whose holes fragment the heap of a thread that archives thousands.
    if (!input.openRegularFile(QIODevice::Unbuffered)) {
        ZQ_CRITICAL << "Unable to open for reading" << source.toString() << input.errorString();
        return false;
    }
    return copyIn(archiveManager, input, source, entryName, resourceID, md5, entryRefused);
}

bool CVersionCache::copyIn(CArchiveManager *archiveManager, QIODevice &input, const CPath &source,
                           const QByteArray &entryName, QByteArray *resourceID, QByteArray *md5, bool *entryRefused,
                           const CPreparedContent *prepared)
{
    bool refused = false;
    bool copied = false;
    CFilterItem filter;
    // Without a manager or a matching rule the default parameters are used straight away, and
    // there is no second try.
    const bool matched = archiveManager && archiveManager->getCompressionFilter()->findFilter(source, filter);
    if (!matched) {
        copied = copyInWith(CFilterItem(), false, input, prepared, source, entryName, resourceID, md5, refused);
    } else if (copyInWith(filter, true, input, prepared, source, entryName, resourceID, md5, refused)) {
        copied = true;
    } else {
        // A rule's values that zlib refuses must not keep the file, and the
        // Space's later changes behind it, from being packed for ever. The
        // failed write has put the package back already.
        ZQ_WARNING << "packing with the compression rule failed, the default parameters are tried:"
                   << filter.getText() << source.toString();
        copied = copyInWith(CFilterItem(), false, input, prepared, source, entryName, resourceID, md5, refused);
    }
    // Speaks for the last attempt, since copyInWith resets the flag on entry. A refusal under the
    // rule that the defaults then overcome is not reported.
    if (entryRefused)
        *entryRefused = !copied && refused;
    return copied;
}

bool CVersionCache::copyInWith(CFilterItem filter, bool matched, QIODevice &input, const CPreparedContent *prepared,
                               const CPath &source, const QByteArray &entryName, QByteArray *resourceID,
                               QByteArray *md5, bool &entryRefused)
{
    entryRefused = false;
    // The device must be seekable: it is sampled out of order and read again from the start when
    // copyIn tries a second time.
    if (!input.isOpen() || !input.isReadable() || input.isSequential() || !input.seek(0)) {
        ZQ_CRITICAL << "Unable to read" << source.toString() << input.errorString();
        return false;
    }
    const qint64 sourceSize = input.size();
    // Only files without a rule are sampled; a level set by a rule is kept. Level 0 stores the
    // content as it is and also changes the size estimate used for rotation below.
    if (!matched && looksIncompressible(input, sourceSize))
        filter.level = 0;

    QuaZip *zip = nullptr;
    QByteArray currentID;
    m_Mutex.lock();
    if (isSessionThread()) {
        // The session path does its own locking, so m_Mutex is given up first.
        m_Mutex.unlock();
        return copyInSession(filter, input, prepared, source, entryName, sourceSize, resourceID, md5, entryRefused);
    }
    // Another thread's session holds the package log's backup until it ends.
    while (m_Session.owner)
        m_PackageFree.wait(&m_Mutex);
    // Leaves by break with the package held and open and m_Mutex locked. Whenever the mutex was
    // let go to start or end a package, the loop starts over, because another thread may have
    // changed the current package in between.
    for (;;) {
        if (m_CurrentResourceID.isEmpty()) {
            // startPackage locks m_Mutex itself, after the global lock, so it must be free here.
            m_Mutex.unlock();
            if (!startPackage())
                return false;
            m_Mutex.lock();
            continue;
        }
        currentID = m_CurrentResourceID;
        // The package is held before it is opened: a zip opened while another
        // thread writes it would see, and on closing write back, a stale
        // directory.
        if (!acquireCurrentPackage(currentID))
            continue;
        const qint64 packageSize = getCurrentPackageSize();
        // Only a size above the limit rotates, not one equal to it. An unknown count of -1 does
        // not trigger rotation, which then depends on the size alone.
        bool rotate = packageSize > MaxPackageSize || m_CurrentFileCount > MaxPackageEntries;
        // An empty package is exempt from the estimate: a source larger than MaxPackageSize would
        // otherwise rotate from one new package to the next without end. In a package with
        // content, 10 MiB count as 5 MiB when deflated and as 10 MiB when stored.
        if (!rotate && packageSize > 0) {
            const qint64 estimate = filter.level == 0 ? sourceSize : sourceSize / 2;
            rotate = packageSize + estimate > MaxPackageSize;
        }
        if (rotate) {
            // endPackage acquires the package itself and would wait for this thread for ever if it
            // were still held.
            m_PackageBusy = false;
            m_PackageFree.wakeAll();
            m_Mutex.unlock();
            if (!endPackage(currentID, false) || !startPackage())
                return false;
            m_Mutex.lock();
            continue;
        }

        bool corrupted = false;
        zip = openPackage(&corrupted);
        if (zip)
            break;
        m_PackageBusy = false;
        m_PackageFree.wakeAll();
        // A package that failed to open without being damaged is not counted against it: the write
        // fails, and the same package is tried again next time.
        if (!corrupted) {
            m_Mutex.unlock();
            return false;
        }
        // A damaged package gets MaxOpenFailures chances before it is ended by force, which
        // deletes it if it is empty and otherwise records it. The version at hand still fails; the
        // next one goes into the new package.
        const int failures = ++m_OpenFailures[currentID];
        m_Mutex.unlock();
        if (failures >= MaxOpenFailures) {
            ZQ_INFO << "Starting new package";
            if (endPackage(currentID, true) && startPackage()) {
                QMutexLocker locker(&m_Mutex);
                m_OpenFailures.remove(currentID);
            }
        }
        return false;
    }
    // m_PackageBusy, not the mutex, protects the package from here on, so other threads can read
    // the fields during the slow copy.
    m_Mutex.unlock();

    const CPath packagePath = getPackagePath(currentID, false);
    // The backup has to stand before the first byte changes, since recoverPackage restores from
    // it. If it fails, the package is still untouched and just gets closed.
    if (!backupPackage(currentID)) {
        ZQ_CRITICAL << "Failed to backup package" << packagePath.toString();
        closePackage(zip);
        noteFailedWrite(packagePath, sourceSize);
        releaseCurrentPackage();
        return false;
    }
    if (m_AfterBackupHook)
        m_AfterBackupHook();
    // The entry lives inside writeEntry: it is closed and gone before its
    // package is closed (and the package's QuaZip deleted).
    bool entryFault = false;
    const bool written = writeEntry(zip, input, prepared, source, packagePath, entryName, filter, sourceSize,
                                    QDateTime::currentDateTime(), md5, entryFault);
    // Closed even after a failed write, so that the file is no longer open when recoverPackage
    // puts it back. Closing also writes the zip's central directory, without which the new entry
    // could not be found, so its failure counts as a failed write.
    const bool closed = closePackage(zip);
    zip = nullptr;
    if (!written || !closed) {
        if (written)
            ZQ_CRITICAL << "Failed to close zip file" << packagePath.toString();
        // The package goes back to what the package log holds, as a restart
        // would put it back.
        recoverPackage();
        const bool volumeFull = noteFailedWrite(packagePath, sourceSize);
        releaseCurrentPackage();
        // The entry is called refused only if the fault lay with it and the volume had room. A
        // full disk says nothing about the file, which may well go in later.
        entryRefused = !written && entryFault && !volumeFull;
        return false;
    }
    {
        QMutexLocker locker(&m_Mutex);
        // An unknown count stays unknown: adding to -1 would make the package look empty to
        // endPackage.
        if (m_CurrentFileCount >= 0)
            ++m_CurrentFileCount;
    }
    if (resourceID)
        *resourceID = currentID;
    setContainsBackup();
    releaseCurrentPackage();
    return true;
}

bool CVersionCache::noteFailedWrite(const CPath &packagePath, qint64 size)
{
    // The volume counts as full when its free space is no more than the size of the source: 4 MiB
    // free for a 5 MiB file is full, 6 MiB is not. If the volume cannot be queried, the failure is
    // put down to something else.
    CFSVolumeInfo volume(packagePath.getParent());
    if (!volume.refresh() || volume.getFreeSize() > size)
        return false;
    ZQ_CRITICAL << "No space left on device" << packagePath.toString() << volume.getFreeSize() << "bytes free";
    // Archiving stops for every Space until the free-space check sees room
    // again; it looks soon rather than at its next turn.
    sAppDataManager()->setDataVolumeFull();
    sDiskFreeSpaceCheck()->getTask()->schedule(CDiskFreeSpaceCheck::RetryIntervalMs);
    return true;
}
namespace {

// A failed write of a restored or exported file: the target, the system's
// text and whether the volume was full.
CVersionCache::CopyOutFailure writeFailure(const QFile &output, const CPath &destination, const char *step)
{
    // Qt reports a write that runs out of disk space as ResourceError and other failed writes as
    // WriteError.
    const bool full = output.error() == QFileDevice::ResourceError;
    ZQ_CRITICAL << step << destination.toString() << output.errorString();
    return full ? CVersionCache::CO_DiskFull : CVersionCache::CO_WriteFailed;
}

} // namespace

bool CVersionCache::copyEntryOut(QuaZip *zip, const CPath &packagePath, const QByteArray &entryName,
                                 const CPath &destination, QByteArray *md5, qint64 *size, bool overwrite,
                                 CopyOutFailure &failure)
{
    QuaZipFile entry(zip);
    CFile output(destination);
    // The target is deleted only if this call had opened it. A file that was there before and made
    // the opening fail is not ours to remove.
    auto fail = [&](CopyOutFailure why) {
        failure = why;
        const bool wasOpen = output.isOpen();
        output.close();
        if (wasOpen && QFileInfo::exists(destination.toString()))
            CFile::remove(destination);
        if (entry.isOpen())
            entry.close();
        return false;
    };
    const QString name = QString::fromLatin1(entryName);
    // The zip error separates two cases: a directory that was read well but lacks the name gives
    // CO_NoEntry, an unreadable one gives CO_Damaged.
    if (!zip->setCurrentFile(name)) {
        // A sound package without the entry is no damage.
        const bool damaged = zip->getZipError() != UNZ_OK;
        ZQ_CRITICAL << (damaged ? "Failed to read the directory of" : "No such component in") << packagePath.toString()
                    << name << zip->getZipError();
        return fail(damaged ? CO_Damaged : CO_NoEntry);
    }
    if (!entry.open(QIODevice::ReadOnly) || entry.getZipError() != 0) {
        ZQ_CRITICAL << "Failed to open component" << packagePath.toString() << name << entry.errorString()
                    << entry.getZipError();
        return fail(CO_Damaged);
    }
    QuaZipFileInfo64 info;
    if (!entry.getFileInfo(&info))
        ZQ_CRITICAL << "Failed to get zip info" << packagePath.toString() << name;
    // copyData must deliver exactly this length, so an entry that ends early is reported as damage
    // and not as a shorter file.
    const qint64 entrySize = static_cast<qint64>(info.uncompressedSize);

    // NewOnly below refuses an existing file, so overwriting means deleting first. Without
    // overwrite the refusal protects the file that is there.
    if (overwrite && QFileInfo::exists(destination.toString()))
        CFile::remove(destination);
    if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const CopyOutFailure why = writeFailure(output, destination, "Unable to open file for writing");
        entry.close();
        failure = why;
        return false;
    }
    bool writeFailed = false;
    if (!copyData(md5, &entry, &output, entrySize, &writeFailed)) {
        // Both signs of a failing target are checked before the package is blamed, because
        // CO_Damaged is a verdict on the package.
        if (writeFailed || output.error() != QFileDevice::NoError)
            return fail(writeFailure(output, destination, "Failed to write"));
        ZQ_CRITICAL << "Failed to copy" << packagePath.toString() << destination.toString() << name;
        return fail(CO_Damaged);
    }
    if (entry.getZipError() != 0) {
        ZQ_CRITICAL << "Error reading zip file" << packagePath.toString();
        return fail(CO_Damaged);
    }
    // QFile buffers its writes, so a full volume may show only when the buffer is flushed.
    if (!output.flush())
        return fail(writeFailure(output, destination, "Failed to flush file"));
    output.close();
    if (output.error() != QFileDevice::NoError)
        return fail(writeFailure(output, destination, "Failed to close file"));
    // The zip library compares the checksum when a fully read entry is closed, so damaged content
    // can come to light here, after the output has been written in full.
    entry.close();
    if (entry.getZipError() != 0) {
        ZQ_CRITICAL << "Error closing zip file" << packagePath.toString();
        // Removed by hand: the output is closed already, and fail() deletes only a file that is
        // still open.
        CFile::remove(destination);
        failure = CO_Damaged;
        return false;
    }
    if (size)
        *size = entrySize;
    return true;
}

bool CVersionCache::copyOut(const QByteArray &givenResourceID, const QByteArray &entryName, const CPath &destination,
                            QByteArray *md5, qint64 *size, bool overwrite, CopyOutFailure *failure)
{
    CopyOutFailure local = CO_None;
    // The reason is recorded through one reference whether or not the caller asked for it.
    CopyOutFailure &why = failure ? *failure : local;
    why = CO_None;
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    const CPath packagePath = getPackagePath(resourceID, false);
    if (packagePath.isEmpty()) {
        why = CO_NoPackage;
        return false;
    }
    // Only the package being filled has to be held, as a reader could otherwise meet a
    // half-written directory. For an ended package nothing is acquired, and nothing may be
    // released.
    bool acquired = false;
    {
        QMutexLocker locker(&m_Mutex);
        acquired = acquireCurrentPackage(resourceID);
    }

    QuaZip zip(packagePath.toString());
    if (zip.open(QuaZip::mdUnzip)) {
        const bool ok = copyEntryOut(&zip, packagePath, entryName, destination, md5, size, overwrite, why);
        zip.close();
        if (acquired)
            releaseCurrentPackage();
        if (ok) {
            // The access time is written after the package is released, for the lock order
            // explained below.
            CDBAPI api;
            api.touchPackage(resourceID);
        }
        return ok;
    }

    // The current package is released before the database lock is waited
    // for: endPackage holds that lock while it waits for the package.
    if (acquired)
        releaseCurrentPackage();
    CGlobalLocker global;
    // Asked under the global lock, which remove() holds while it deletes row and file. A file that
    // exists but does not open is damaged; a missing one means that the row is out of date.
    if (QFileInfo::exists(packagePath.toString())) {
        ZQ_CRITICAL << "Failed to open zip file" << packagePath.toString() << zip.getZipError();
        why = CO_Damaged;
    } else {
        ZQ_WARNING << "Resource does not exist" << packagePath.toString() << QString::fromLatin1(entryName);
        // Size 0 makes the cache shrink by the size the row recorded, as there is no file left to
        // measure.
        removePackageFromDB(resourceID, 0, true);
        why = CO_NoPackage;
    }
    return false;
}

// ---- presence and removal ---------------------------------------------------------------------

bool CVersionCache::exists(const QByteArray &givenResourceID)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    {
        // The package being filled has no row until it is ended, so it is recognised by its id
        // before the database is asked.
        QMutexLocker locker(&m_Mutex);
        if (!resourceID.isEmpty() && resourceID == m_CurrentResourceID)
            return true;
    }
    if (!isValidResourceID(resourceID))
        return false;
    CDBAPI api;
    CDBQuery query = api.getPackage(resourceID);
    if (!query.isActive() || !query.next())
        return false;
    const int status = query.getInt(QStringLiteral("Status"));
    const double accessTime = query.getDouble(QStringLiteral("AccessTime"));
    if (accessTime < CDBGlobal::currentTimeAsDouble() - TouchIntervalMSecs)
        api.touchPackage(resourceID);
    // The row outlives its file here: the package is known but not stored at present.
    if (status == S_NOT_CACHED)
        return false;
    if (QFileInfo::exists(getPackagePath(resourceID, false).toString()))
        return true;
    zqPrintAssert("false", __FILE__, __LINE__);
    ZQ_CRITICAL << "(!packageExistsInFS && packageExistsInDB):" << QString::fromLatin1(resourceID);
    // The row claims a file that is gone. A package that endPackage recorded (S_NEW) loses its
    // row; another keeps it as S_NOT_CACHED, the state from which addPackageToDB takes it back.
    removePackageFromDB(resourceID, 0, status == S_NEW);
    return false;
}

bool CVersionCache::remove(const QByteArray &givenResourceID, bool deleteRow)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    if (!isValidResourceID(resourceID))
        return false;
    CGlobalLocker global;
    m_Mutex.lock();
    // The package has to leave the log and the memory before its file goes, or the next write
    // would carry on with it. The mutex is dropped because endPackage locks it itself.
    if (resourceID == m_CurrentResourceID) {
        m_Mutex.unlock();
        if (!endPackage(resourceID, false))
            return false;
        m_Mutex.lock();
    }
    m_OpenFailures.remove(resourceID);
    m_Mutex.unlock();

    const CPath path = getPackagePath(resourceID, false);
    const bool present = QFileInfo::exists(path.toString());
    const qint64 size = present ? fileSize(path) : 0;
    // Database first, file second: if the transaction fails, the file is still there and matches
    // its row. The other way round would leave a row without a file.
    if (!removePackageFromDB(resourceID, size, deleteRow))
        return false;
    // A file that is gone already counts as removed once the row has been dealt with.
    if (!present)
        return true;
    ZQ_TRACE << "removing package" << QString::fromLatin1(resourceID);
    return CFile::remove(path);
}

void CVersionCache::closePackageLog()
{
    QMutexLocker locker(&m_Mutex);
    m_PackageLog.close();
}

void CVersionCache::removeIdlePackageLog()
{
    QMutexLocker locker(&m_Mutex);
    // A log still in use is left alone: it names the package being filled and may hold its backup.
    if (m_PackageLog.isIdle())
        m_PackageLog.removePackageLog();
}

// ---- the package table ------------------------------------------------------------------------

bool CVersionCache::addPackageToDB(const QByteArray &givenResourceID, qint64 size)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    CDBTransactionGuard guard;
    ZQ_TRACE << "addPackageToDB" << QString::fromLatin1(resourceID) << size;
    if (!guard.begin())
        return false;
    const quint32 spaceID = m_CacheSpace->getSpaceID();
    CDBAPI api;
    CDBQuery query = api.getPackage(resourceID);
    // What the cache total grows by. A new or S_NOT_CACHED package counts in full; one already
    // counted adds just the difference: stored 400, now 1000, gives 600.
    qint64 growth = size;
    if (query.isActive() && query.next()) {
        const int status = query.getInt(QStringLiteral("Status"));
        const qint64 stored = query.getLongLong(QStringLiteral("Size"));
        // An unexpected state is logged but does not stop the update: the row then follows the
        // package that has just arrived.
        if (!(status == S_NOT_CACHED && (stored == 0 || stored == size))) {
            zqPrintAssert("false", __FILE__, __LINE__);
            ZQ_CRITICAL << "Unexpected package found" << spaceID << QString::fromLatin1(resourceID) << status << stored
                        << size;
        }
        if (!api.updatePackage(S_DOWNLOADED, resourceID, size)) {
            ZQ_CRITICAL << "Failed to updatePackage" << spaceID << QString::fromLatin1(resourceID);
            return false;
        }
        growth = status == S_NOT_CACHED ? size : size - stored;
    } else if (!api.insertPackage(spaceID, resourceID, size, S_DOWNLOADED)) {
        ZQ_CRITICAL << "Failed to insertPackage" << spaceID << QString::fromLatin1(resourceID);
        return false;
    }
    // Done in the same transaction, so the row and the archive bit of its versions change together
    // or not at all.
    if (!setArchived(resourceID, true)) {
        ZQ_CRITICAL << "Failed set archive bit in database" << spaceID << QString::fromLatin1(resourceID);
        return false;
    }
    if (!guard.commit())
        return false;
    // The total is kept outside the transaction, so it changes only after the commit; a failure
    // further up leaves it alone.
    archiveManager()->addToCacheSize(growth);
    return true;
}

bool CVersionCache::removePackageFromDB(const QByteArray &givenResourceID, qint64 size, bool deleteRow)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    CDBTransactionGuard guard;
    ZQ_TRACE << "removePackageFromDB" << QString::fromLatin1(resourceID) << size;
    if (!guard.begin())
        return false;
    CDBAPI api;
    CDBQuery query = api.getPackage(resourceID);
    int status = 0;
    int changed = 0;
    // A missing row is no error: the versions still lose their archive bit, but the cache total
    // stays as it is.
    const bool known = query.isActive() && query.next();
    if (known) {
        status = query.getInt(QStringLiteral("Status"));
        // Size 0 comes from the repairs of a package whose file is gone: the
        // cache then shrinks by what the row recorded.
        const qint64 stored = query.getLongLong(QStringLiteral("Size"));
        if (size != 0 && size != stored)
            zqPrintAssert("size == query.valueAsLongLong(\"Size\")", __FILE__, __LINE__);
        if (size == 0)
            size = stored;
        const bool ok = deleteRow ? api.deletePackage(resourceID, &changed)
                                  : api.updatePackageStatus(resourceID, S_NOT_CACHED, &changed);
        if (!ok) {
            ZQ_CRITICAL << QStringLiteral("Failed to %1").arg(deleteRow ? QStringLiteral("deletePackage")
                                                                        : QStringLiteral("updatePackageStatus"))
                        << QString::fromLatin1(resourceID);
            return false;
        }
    } else {
        ZQ_WARNING << "package does not exist:" << QString::fromLatin1(resourceID);
    }
    if (!setArchived(resourceID, false)) {
        ZQ_CRITICAL << "Failed set archive bit in database" << QString::fromLatin1(resourceID);
        return false;
    }
    if (!guard.commit())
        return false;
    // The total shrinks only for a package that was counted and whose row really changed. Removing
    // a package a second time with its row kept finds S_NOT_CACHED and subtracts nothing.
    if (known && status != 0 && status != S_NOT_CACHED && changed > 0)
        archiveManager()->addToCacheSize(-size);
    return true;
}

bool CVersionCache::setArchived(const QByteArray &givenResourceID, bool on)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    CDBAPI api;
    if (!api.setVersionsArchived(resourceID, on))
        return false;
    // Read after the update, so that the versions sent out carry the new archive bit.
    CDBQuery query = api.getVersionsByResourceID(resourceID);
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::listFromQuery(query, &ok);
    for (const CDBVersion &version : versions)
        emit versionEntryChanged(version);
    return true;
}
