// The version cache's blobs: a downloaded blob decrypted into a package, a
// package encrypted for upload, and packages that cannot be read.

#include "sync/CVersionCache.h"

#include <cerrno>

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <quazip.h>
#include <quazipfile.h>

#include "core/CGlobalLocker.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "cryptography/CAESCrypter.h"
#include "cryptography/CAESMd5Crypter.h"
#include "db/CDBAPI.h"
#include "fs/CFile.h"
#include "misc/CGlobalIDGenerator.h"
#include "misc/GlobalIDName.h"
#include "system/platform/CPlatformError.h"
#include "threading/logging/CLogStream.h"

// Returns true only when the row has been removed, after the package file, if there was one, was
// renamed aside. An invalid id, a package still being filled or not yet uploaded, and a failed
// rename all give false; neverUploaded tells the middle case from the others.
bool CVersionCache::setDamaged(const QByteArray &givenResourceID, bool *neverUploaded, bool *damagedBefore)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    if (neverUploaded)
        *neverUploaded = false;
    if (damagedBefore)
        *damagedBefore = false;
    if (!isValidResourceID(resourceID))
        return false;
    CGlobalLocker global;
    // The current package counts as new even while it has no row; a row that is found then decides
    // instead.
    int status = S_NOT_CACHED;
    {
        QMutexLocker locker(&m_Mutex);
        if (resourceID == m_CurrentResourceID)
            status = S_NEW;
    }
    {
        CDBAPI api;
        CDBQuery query = api.getPackage(resourceID);
        if (query.isActive() && query.next())
            status = query.getInt(QStringLiteral("Status"));
    }
    if (status == S_NEW) {
        if (neverUploaded)
            *neverUploaded = true;
        return false;
    }
    const CPath packagePath = getPackagePath(resourceID, false);
    // Asked before the rename below, because that rename leaves a ".damaged-" copy itself and the
    // answer would then be true for a first damage too.
    if (damagedBefore)
        *damagedBefore = !asideCopies(packagePath, "damaged").isEmpty();
    // A missing file is no failure, the row still goes. If the file is there but cannot be
    // renamed, the row stays with it.
    if (QFileInfo::exists(packagePath.toString()) && !setPackageAside(packagePath, "damaged"))
        return false;
    {
        QMutexLocker locker(&m_Mutex);
        // The count of failed opens belonged to the file just set aside; a package fetched again
        // under this id starts from zero.
        m_OpenFailures.remove(resourceID);
    }
    // Size 0: the cache shrinks by what the row recorded.
    return removePackageFromDB(resourceID, 0, false);
}

// Only logs and notifies: neither the row nor the file is changed here. The versions are looked up
// so that the log names each one that is listed for the package.
void CVersionCache::reportUnreadablePackage(const QByteArray &givenResourceID, const QString &filePath,
                                            const char *why)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    bool ok = false;
    QStringList names;
    CDBAPI api;
    CDBQuery stored = api.getVersionsByResourceID(resourceID);
    for (const CDBVersion &row : CDBVersion::listFromQuery(stored, &ok))
        names << QString::fromLatin1(row.getGlobalID());
    ZQ_CRITICAL << why << "its versions cannot be restored:" << QString::fromLatin1(resourceID)
                << names.join(QLatin1Char(' '));
    CNotificationEvent notification(CNotificationEvent::NET_DecryptError);
    notification.setSpaceName(m_CacheSpace->getName());
    if (!filePath.isEmpty())
        notification.setFilePath(filePath);
    sNotificationCenter()->addEvent(notification);
}

// The quick check: it walks the directory records but reads no entry's data, which hasSoundEntries
// does.
bool CVersionCache::hasSoundDirectory(const CPath &path)
{
    QuaZip zip(path.toString());
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    // Every record of the central directory is read: a directory cut short
    // or garbled fails on the way.
    bool more = zip.goToFirstFile();
    // goToNextFile returns false at the end of the list and on an error alike, so the zip error
    // after the loop has to tell the two apart.
    while (more && zip.getZipError() == UNZ_OK) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            break;
        more = zip.goToNextFile();
    }
    // close() sets the zip error anew, so the result of the walk is kept first and the close is
    // judged on its own.
    const bool sound = zip.getZipError() == UNZ_OK;
    zip.close();
    return sound && zip.getZipError() == UNZ_OK;
}

bool CVersionCache::hasSoundEntries(const CPath &path)
{
    QuaZip zip(path.toString());
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    // Every entry is read to its end, which checks its CRC on closing.
    QByteArray buffer(int(BackupBlockSize), Qt::Uninitialized);
    bool sound = true;
    for (bool more = zip.goToFirstFile(); sound && more; more = zip.goToNextFile()) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            sound = false;
            break;
        }
        qint64 read = 0;
        do {
            read = entry.read(buffer.data(), buffer.size());
        } while (read > 0);
        entry.close();
        // The read loop stops both at 0, a proper end, and at -1, a read error, so the last value
        // counts. A CRC mismatch shows only in the zip error that close() leaves, hence the order.
        sound = read == 0 && entry.getZipError() == UNZ_OK;
    }
    sound = sound && zip.getZipError() == UNZ_OK;
    zip.close();
    return sound && zip.getZipError() == UNZ_OK;
}

// *discard is set only when the blob itself is found unusable: too short, a bad header, a failed
// decryption or a broken zip directory. Failures to open, flush or rename, and a blob that needs
// an upgrade, leave it as the caller set it, so the caller must initialise it.
bool CVersionCache::copyInAndDecrypt(const QByteArray &givenResourceID, bool *discard)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    if (!isValidResourceID(resourceID))
        return false;
    // The transfer file is looked up under the id as given, while the package and its row use the
    // canonical form.
    const CPath sourcePath = m_CacheSpace->getTransferInPath(QString::fromLatin1(givenResourceID));
    CFile source(sourcePath);
    if (sourcePath.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "Unable to open for reading" << sourcePath.toString() << source.errorString();
        return false;
    }
    // The blob is decrypted into a file of its own beside the package and
    // renamed into place without replacing anything: a package already there
    // is never opened for writing, and a failure removes only that file.
    const CPath packagePath = getPackagePath(resourceID, true);
    if (packagePath.isEmpty())
        return false;
    const CPath temporaryPath = packagePath.getParent().childPath(
        packagePath.getName() + QStringLiteral(".in-")
        + QString::fromLatin1(CGlobalIDGenerator::instance()->createGlobalID()));
    CFile package(temporaryPath);
    // Both files are closed before the removal, since some platforms refuse to remove an open
    // file. The locals stay usable for error texts because this runs last on each path.
    auto fail = [&] {
        source.close();
        package.close();
        if (QFileInfo::exists(temporaryPath.toString()))
            CFile::remove(temporaryPath);
        return false;
    };
    auto setDiscard = [&] {
        if (discard)
            *discard = true;
    };
    if (!package.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        ZQ_CRITICAL << "Unable to open for writing" << temporaryPath.toString() << package.errorString();
        return fail();
    }
    const QString fileName = sourcePath.getName();
    const QByteArray word = source.read(4);
    if (word.size() < 4) {
        ZQ_WARNING << "Failed to read version" << fileName << source.errorString();
        setDiscard();
        return fail();
    }
    const quint32 headerWord = qFromLittleEndian<quint32>(word.constData());
    const quint32 version = CAESCrypter::blobVersionFromWord(headerWord);
    if (version >= CAESCrypter::BlobVersionLimit) {
        ZQ_WARNING << "Discarding blob with invalid version" << version << headerWord << fileName;
        setDiscard();
        return fail();
    }
    // Versions 0 and 1 skip this block and are decrypted. From 2 on nothing is decrypted: a
    // matching check word marks a real blob of a newer format, which is not discarded but asks for
    // an upgrade, while a mismatch means the header is garbage.
    if (version >= 2) {
        const QByteArray check = source.read(4);
        if (check.size() < 4) {
            ZQ_WARNING << "Failed to read check bytes" << fileName << source.errorString();
            // A file under 8 bytes cannot hold both words, so trying again would not help: with 6
            // bytes the first read takes 4 and this one gets 2. A longer file that still gave too
            // few bytes met a read error and is not discarded.
            if (source.size() < 8)
                setDiscard();
            return fail();
        }
        const quint32 checkWord = qFromLittleEndian<quint32>(check.constData());
        if (checkWord == CAESCrypter::blobCheckWord(headerWord)) {
            ZQ_WARNING << "Blob with unsupported version received (upgrade required)" << version << fileName;
            m_CacheSpace->setStatusFlags(CSpace::SF_UpgradeRequired);
            return fail();
        }
        ZQ_WARNING << "Discarding blob with invalid header" << headerWord << checkWord << fileName;
        setDiscard();
        return fail();
    }

    CAESCrypter crypter;
    // The source stands just behind the 4-byte header word here, so the crypter gets only what
    // follows it.
    if (!crypter.decryptStream(m_CacheSpace->getSpaceKey(), &source, &package)) {
        ZQ_CRITICAL << "Failed to decrypt," << crypter.getErrorString() << sourcePath.toString() << temporaryPath.toString();
        setDiscard();
        return fail();
    }
    // Buffered bytes are pushed out before the size is taken for the row, and a full disk shows
    // while the download can still be dropped.
    if (!package.flush()) {
        ZQ_CRITICAL << "Failed to flush" << temporaryPath.toString() << package.errorString();
        return fail();
    }
    const qint64 size = package.size();
    // The checks and the rename below work on the file by its path, so both handles are given up
    // first.
    source.close();
    package.close();
    if (!hasSoundDirectory(temporaryPath)) {
        // A damaged package counts as a blob that cannot be used: the
        // downloader tries it once more and then gives up.
        ZQ_CRITICAL << "The downloaded package is damaged, its zip directory cannot be read" << sourcePath.toString();
        setDiscard();
        return fail();
    }
    // Damaged copies count per fetch: a copy fetched after a damage that
    // reads well to the end of every entry heals the package, and the copies
    // set aside before are dropped, so that a later damage is fetched again.
    // One that does not keep them: the restore that meets its damage then
    // knows the server's copy is damaged too.
    const QStringList damagedCopies = asideCopies(packagePath, "damaged");
    // Reading every entry is a pass over the whole package, so it is done only if a damaged copy
    // stands beside it, and before the global lock is taken.
    const bool heals = !damagedCopies.isEmpty() && hasSoundEntries(temporaryPath);
    // Held until the row is written: a package in place without its row
    // would look lost to the registration of packages without one.
    CGlobalLocker global;
    // Asked under the lock, since the same package may have arrived while this copy was being
    // decrypted. The caller gets what it wanted either way, so this is a success.
    if (exists(resourceID)) {
        ZQ_WARNING << "The package is in the version cache already, the download is dropped"
                   << packagePath.toString();
        CFile::remove(temporaryPath);
        return true;
    }
    // A file the cache does not know of stands in the way. It is set aside as "stale", not
    // "damaged", so it does not count as an earlier damage of this package.
    if (QFileInfo::exists(packagePath.toString()) && !setPackageAside(packagePath, "stale"))
        return fail();
    if (!CFile(temporaryPath).rename(packagePath)) {
        ZQ_CRITICAL << "Unable to move the downloaded package into place" << packagePath.toString();
        return fail();
    }
    if (!addPackageToDB(resourceID, size))
        return false;
    // The damaged copies go only once the sound package has both its place and its row; a failure
    // before this point keeps them as the record of the damage.
    if (heals)
        dropDamagedCopies(packagePath, damagedCopies);
    return true;
}

// The names are bare file names from asideCopies, resolved against the package's folder. A copy
// that cannot be removed is only logged, and setDamaged will go on reporting it as an earlier
// damage.
void CVersionCache::dropDamagedCopies(const CPath &packagePath, const QStringList &names)
{
    ZQ_INFO << "A sound copy of a damaged package was fetched, the damaged copies go" << packagePath.toString();
    for (const QString &name : names) {
        if (!CFile::remove(packagePath.getParent().childPath(name)))
            ZQ_WARNING << "Unable to remove a damaged copy of a package" << name;
    }
}

// Returns bare names, not paths. For a package named "abc" and the reason "damaged" it finds
// "abc.damaged-1" but neither "abc.stale-1" nor the download file "abc.in-1".
QStringList CVersionCache::asideCopies(const CPath &packagePath, const char *reason)
{
    const QString prefix = packagePath.getName() + QLatin1Char('.') + QLatin1String(reason) + QLatin1Char('-');
    QStringList names;
    const QStringList files =
        QDir(packagePath.getParent().toString()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : files) {
        if (name.startsWith(prefix))
            names << name;
    }
    return names;
}

// Keeps the newest copy for each reason: the package is renamed to a fresh name and older copies
// with the same reason are then removed. Copies set aside for another reason are not touched.
bool CVersionCache::setPackageAside(const CPath &packagePath, const char *reason)
{
    // Listed before the rename, otherwise the new copy would be in the list and be removed with
    // the old ones. The removal waits for the rename, so a failed one costs no older copy.
    const QStringList older = asideCopies(packagePath, reason);
    const CPath aside = packagePath.getParent().childPath(
        packagePath.getName() + QLatin1Char('.') + QLatin1String(reason) + QLatin1Char('-')
        + QString::fromLatin1(CGlobalIDGenerator::instance()->createGlobalID()));
    if (!CFile(packagePath).rename(aside)) {
        ZQ_CRITICAL << "Unable to set a package aside" << packagePath.toString();
        return false;
    }
    ZQ_WARNING << "Package set aside" << packagePath.toString() << "as" << aside.getName();
    for (const QString &name : older) {
        if (!CFile::remove(packagePath.getParent().childPath(name)))
            ZQ_WARNING << "Unable to remove an older copy set aside" << name;
    }
    return true;
}

bool CVersionCache::takesMoreEntries(const QByteArray &givenResourceID) const
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    QMutexLocker locker(&m_Mutex);
    // Without a current package m_CurrentResourceID is empty, and an empty id would match it; the
    // first test rules that out.
    if (resourceID.isEmpty() || resourceID != m_CurrentResourceID)
        return false;
    // The complement of the rotation rule of every write.
    return getCurrentPackageSize() <= MaxPackageSize && m_CurrentFileCount <= MaxPackageEntries;
}

// A package whose file is missing gives true with *exists false and no blob, so the caller must
// look at both. On other failures *exists stays true.
bool CVersionCache::copyOutAndEncrypt(const QByteArray &givenResourceID, QByteArray *md5, bool *exists)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    if (exists)
        *exists = true;
    if (!isValidResourceID(resourceID))
        return false;
    bool current = false;
    {
        QMutexLocker locker(&m_Mutex);
        current = resourceID == m_CurrentResourceID;
    }
    // A package that may still take entries is ended first, so that the file being encrypted is no
    // longer the current one. The mutex is released by then.
    if (current && !endPackage(resourceID, false))
        return false;

    const CPath packagePath = getPackagePath(resourceID, false);
    CFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly)) {
        // The file is looked for only after the open failed, which tells a missing package from
        // one that is there but cannot be read.
        if (!QFileInfo::exists(packagePath.toString())) {
            ZQ_WARNING << "Resource does not exist" << packagePath.toString();
            if (exists)
                *exists = false;
            return true;
        }
        ZQ_CRITICAL << "Unable to open for reading" << packagePath.toString() << package.errorString();
        return false;
    }
    const CPath blobPath = m_CacheSpace->getTransferOutPath(QString::fromLatin1(resourceID));
    CFile blob(blobPath);
    if (blobPath.isEmpty() || !blob.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ZQ_CRITICAL << "Unable to open for writing" << blobPath.toString() << blob.errorString();
        return false;
    }
    // The header goes out in plain ahead of the encrypted data, because copyInAndDecrypt reads the
    // version before it decrypts anything.
    const QByteArray header = CAESCrypter::blobHeader(BlobVersion);
    if (blob.write(header) != header.size()) {
        ZQ_CRITICAL << "Failed to write header" << blob.errorString() << blobPath.toString();
        return false;
    }
    CAESMd5Crypter crypter;
    QByteArray digest;
    // Cleared so that a value left by some earlier call is not logged as the reason for this
    // failure.
    errno = 0;
    if (!crypter.encryptStream(m_CacheSpace->getSpaceKey(), &package, &blob, digest, header.constData(),
                               header.size())) {
        // The crypter knows only the device's words; the failed write left
        // the system's reason.
        const int systemError = errno;
        const QString reason = systemError != 0 ? CPlatformError::text(systemError) : crypter.getErrorString();
        ZQ_CRITICAL << "Failed to encrypt" << packagePath.toString() << "into" << blobPath.toString() << reason;
        return false;
    }
    if (!blob.flush()) {
        ZQ_CRITICAL << "Failed to flush" << blobPath.toString() << blob.errorString();
        return false;
    }
    // Handed out only after the flush succeeded, so the caller gets no digest for a blob that was
    // not written out.
    if (md5)
        *md5 = digest;
    return true;
}
