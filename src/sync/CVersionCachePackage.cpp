// The current package's file opened for writing, its entries written and
// the file closed again.

#include "sync/CVersionCache.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include <QDateTime>
#include <QFileInfo>
#include <cerrno>
#include <memory>

#include "fs/CFile.h"
#include "sync/CPackageFile.h"
#include "sync/CPreparedContent.h"
#include "system/platform/CPlatformError.h"
#include "threading/logging/CLogStream.h"

QuaZip *CVersionCache::openPackage(bool *corrupted)
{
    *corrupted = false;
    const CPath path = getPackagePath(m_CurrentResourceID, true);
    if (path.isEmpty())
        return nullptr;
    const qint64 size = fileSize(path);
    bool diagnose = false;
    if (m_CurrentFileCount == -1) {
        if (size > 0) {
            QuaZip reader(path.toString());
            if (!reader.open(QuaZip::mdUnzip)) {
                ZQ_CRITICAL << "Failed to open zip file" << path.toString() << reader.getZipError();
                diagnose = true;
            } else {
                m_CurrentFileCount = reader.getEntriesCount();
                reader.close();
            }
        } else {
            m_CurrentFileCount = 0;
        }
    }
    if (!diagnose) {
        // The zip writes through the package's own device, which closePackage
        // closes and deletes.
        std::unique_ptr<CPackageFile> device(new CPackageFile(path.toString()));
        std::unique_ptr<QuaZip> zip(new QuaZip(device.get()));
        zip->setAutoClose(false);
        if (zip->open(size == 0 ? QuaZip::mdCreate : QuaZip::mdAdd)) {
            device.release();
            return zip.release();
        }
        ZQ_CRITICAL << "Failed to open zip file" << path.toString() << zip->getZipError();
    }

    if (!QFileInfo::exists(path.toString()))
        return nullptr;
    CFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        ZQ_CRITICAL << "Failed to open zip file for read/write" << path.toString() << file.errorString();
        return nullptr;
    }
    const qint64 wanted = qMin<qint64>(size, 200);
    if (file.read(wanted).size() == wanted) {
        *corrupted = true;
        ZQ_CRITICAL << "Package is corrupted" << path.toString();
    } else {
        ZQ_CRITICAL << "Failed to read zip file" << path.toString() << file.errorString();
    }
    return nullptr;
}

bool CVersionCache::closePackage(QuaZip *zip)
{
    // The package's own file goes with the close: the system's reason is
    // the errno its last write left.
    errno = 0;
    zip->close();
    int systemError = errno;
    int error = zip->getZipError();
    const QString name = CPackageFile::nameOf(*zip);
    auto *device = qobject_cast<CPackageFile *>(zip->getIoDevice());
    delete zip;
    if (device) {
        // The directory the close wrote is still held.
        errno = 0;
        if (!device->commitWrites() && error == 0) {
            error = Z_ERRNO;
            systemError = errno;
        }
        device->close();
        delete device;
    }
    if (error != 0) {
        ZQ_CRITICAL << "Error when closing zip file" << name << error
                    << (systemError != 0 ? CPlatformError::text(systemError) : QString());
        return false;
    }
    return true;
}

bool CVersionCache::writeEntry(QuaZip *zip, QIODevice &input, const CPreparedContent *prepared, const CPath &source,
                               const CPath &packagePath, const QByteArray &entryName, const CFilterItem &filter,
                               qint64 size, const QDateTime &made, QByteArray *md5, bool &entryFault)
{
    // A failure of the package's file (minizip's Z_ERRNO, a failed write)
    // is no fault of the entry; zlib refusing the parameters, or a source
    // that cannot be read, is.
    entryFault = false;
    QuaZipFile entry(zip);
    // The zip entry keeps the local time it was made at. A copy of a blank
    // description: making one by name reads the current local time itself.
    static const QuaZipNewInfo blank { QString() };
    QuaZipNewInfo info(blank);
    info.name = QString::fromLatin1(entryName);
    info.dateTime = made;
    // Content deflated ahead is written as it is (raw), with its CRC and size.
    const bool raw = prepared && prepared->suits(filter, size);
    if (raw)
        info.uncompressedSize = ulong(size);
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, raw ? prepared->crc : 0, Z_DEFLATED, filter.level, raw,
                    filter.windowBits, filter.memLevel, filter.strategy)) {
        ZQ_CRITICAL << "Failed to open zip archive for writing" << packagePath.toString() << entry.errorString();
        entryFault = entry.getZipError() != Z_ERRNO;
        return false;
    }
    bool writeFailed = false;
    bool ok
        = raw ? writePrepared(*prepared, entry, md5, &writeFailed) : copyData(md5, &input, &entry, size, &writeFailed);
    if (!ok) {
        ZQ_CRITICAL << "Failed to copy" << source.toString() << packagePath.toString();
        entryFault = !writeFailed;
    }
    if (ok && entry.getZipError() != 0) {
        ZQ_CRITICAL << "Error writing to zip file" << packagePath.toString() << entry.getZipError();
        entryFault = entry.getZipError() != Z_ERRNO;
        ok = false;
    }
    entry.close();
    if (ok && entry.getZipError() != 0) {
        ZQ_CRITICAL << "Error writing to zip file" << packagePath.toString() << entry.getZipError();
        entryFault = entry.getZipError() != Z_ERRNO;
        ok = false;
    }
    // The entry, its local header complete, reaches the file now: a failure
    // there is this entry's, as a failed write of its data would be.
    auto *device = qobject_cast<CPackageFile *>(zip->getIoDevice());
    if (ok && device && !device->commitWrites()) {
        ZQ_CRITICAL << "Error writing to zip file" << packagePath.toString() << device->errorString();
        ok = false;
    }
    // A close that failed leaves the entry open: its destructor tries again
    // through the package, which still exists here.
    return ok;
}
