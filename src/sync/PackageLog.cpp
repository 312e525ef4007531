/*
 * Keeps the package log's file and its header fields in step. openPackageLog checks the header and
 * either fills the fields or only sets damaged, after which setAside can move the file away.
 * writeHeader stores the fields again in the layout that openPackageLog reads. The backup's bytes
 * are not copied here; only their size is checked and recorded. Using the log stamps lastUse,
 * which isIdle measures and removePackageLog tests.
 */
#include "sync/PackageLog.h"

#include <QtEndian>

#include "misc/CClock.h"
#include "misc/CGlobalIDGenerator.h"
#include "misc/GlobalIDName.h"
#include "threading/logging/CLogStream.h"

namespace {

const char Magic[4] = { '\x00', '\xAB', '\x08', '\x92' };

} // namespace

PackageLog::~PackageLog()
{
    touch();
    if (logFile.isOpen())
        logFile.close();
}

CPath PackageLog::folderOf(const CPath &archivePath, const QByteArray &spaceGlobalID)
{
    // Upper case gives one folder for an id, whichever case it arrives in.
    return archivePath.childPath(QString::fromLatin1(spaceGlobalID).toUpper());
}

bool PackageLog::openPackageLog(const CPath &archivePath, const QByteArray &spaceGlobalID)
{
    touch();
    // An open log is not read again: the fields in memory stand and the arguments are ignored.
    if (logFile.isOpen())
        return true;

    const CPath folder = folderOf(archivePath, spaceGlobalID);
    if (!CFile::ensureDirectory(folder)) {
        ZQ_CRITICAL << "Failed to open file" << folder.toString() << "could not create the folder";
        return false;
    }
    logPath = folder.childPath(QStringLiteral("package-log"));
    logFile.setFileName(logPath);
    if (!logFile.open(QIODevice::ReadWrite)) {
        ZQ_CRITICAL << "Failed to open file" << logPath.toString() << logFile.errorString();
        return false;
    }

    const QByteArray header = logFile.read(HeaderLength);
    // An empty read of a file that has bytes is not a new log; it goes on to the damaged branch.
    if (header.isEmpty() && logFile.size() == 0)
        return true;
    // Anything else without a whole header is what a cut write or a power
    // cut left (zeros, a part, garbage): nothing of it is taken, and it is
    // kept aside like any damaged header.
    if (header.size() != HeaderLength || !header.startsWith(QByteArray(Magic, 4))) {
        // The result is still true, so a caller has to look at damaged as well. The file stays
        // open until setAside.
        damaged = true;
        return true;
    }

    const QByteArray id = header.mid(24, ResourceIDLength);
    const int size = qFromLittleEndian<quint16>(header.constData() + 4);
    const bool backup = header.at(8) != 0;
    // A value with the top bit set turns negative here and is refused by the check for backupBytes
    // >= 0.
    const qint64 backupBytes = static_cast<qint64>(qFromLittleEndian<quint64>(header.constData() + 16));
    const bool noID = id == QByteArray(ResourceIDLength, '\0');
    // Nothing of a damaged header is taken: its backup could overwrite the
    // package with anything.
    const bool sound = size >= HeaderLength && backupBytes >= 0
        && (!backup || backupBytes <= logFile.size() - size) && (noID || isGlobalIDName(QString::fromLatin1(id)));
    // With a header size of 128, a file of 1000 bytes can hold a backup of at most 872.
    // Subtracting from the file size, instead of adding to backupBytes, keeps a huge value from
    // overflowing.
    if (!sound) {
        damaged = true;
        return true;
    }
    resourceID = noID ? QByteArray() : canonicalGlobalID(id);
    headerSize = size;
    containsBackup = backup;
    backupSize = backupBytes;
    return true;
}

bool PackageLog::setAside()
{
    touch();
    logFile.close();
    // The fresh id in the name keeps files set aside earlier from being in the way.
    const CPath aside = logPath.getParent().childPath(
        logPath.getName() + QStringLiteral(".damaged-") + QString::fromLatin1(CGlobalIDGenerator::instance()->createGlobalID()));
    const bool renamed = CFile::rename(logPath, aside);
    if (renamed)
        ZQ_CRITICAL << "The package log has a damaged or missing header; it is set aside as" << aside.toString()
                    << "and no backup of it is applied";
    else
        ZQ_CRITICAL << "The package log has a damaged header and cannot be set aside" << logPath.toString();
    // The fields are reset even when the rename failed, so no backup is taken from them.
    damaged = false;
    containsBackup = false;
    backupSize = 0;
    headerSize = 0;
    resourceID.clear();
    return renamed;
}

QByteArray PackageLog::buildHeader() const
{
    QByteArray header(HeaderLength, '\0');
    char *data = header.data();
    memcpy(data, Magic, 4);
    qToLittleEndian<quint16>(static_cast<quint16>(headerSize), data + 4);
    qToLittleEndian<quint16>(HeaderLength, data + 6);
    data[8] = containsBackup ? 1 : 0;
    qToLittleEndian<quint64>(static_cast<quint64>(backupSize), data + 16);
    // An id of another length leaves the zeros, which openPackageLog reads as no id.
    if (resourceID.size() == ResourceIDLength)
        memcpy(data + 24, resourceID.constData(), ResourceIDLength);
    return header;
}

bool PackageLog::writeHeader()
{
    touch();
    // 0 becomes 128, 1 to 55 become 56, and larger sizes stay, since the backup starts at
    // headerSize.
    if (headerSize == 0)
        headerSize = DefaultHeaderSize;
    else if (headerSize < HeaderLength)
        headerSize = HeaderLength;

    const QByteArray header = buildHeader();
    bool ok = logFile.isOpen();
    // A log never needs more room than the header and the largest backup;
    // the cut keeps a log written with a larger headerSize whole.
    const qint64 limit = qMax<qint64>(headerSize, DefaultHeaderSize) + qMax(backupSize, MaxPackageSize);
    // With a header size of 128 and no backup above MaxPackageSize the limit is 128 + 2097152 =
    // 2097280 bytes. A shorter file is not grown.
    if (ok && logFile.size() > limit)
        ok = logFile.resize(limit);
    ok = ok && logFile.seek(0) && logFile.write(header) == HeaderLength && logFile.flush();
    if (!ok)
        ZQ_CRITICAL << "Failed to write header" << logPath.toString() << logFile.errorString();
    return ok;
}

void PackageLog::removePackageLog()
{
    // A null lastUse means the log was not used since it was made or last removed.
    if (lastUse.isNull())
        return;
    touch();
    logFile.close();
    if (!logPath.isEmpty() && QFile::exists(logPath.toString()) && !CFile::remove(logPath))
        ZQ_WARNING << "Failed to remove packageLog file" << logPath.toString();
    containsBackup = false;
    backupSize = 0;
    resourceID.clear();
    // Undoes the touch above: a second call returns at once, and isIdle stays false until the next
    // use.
    lastUse = QDateTime();
}

void PackageLog::touch()
{
    lastUse = CClock::currentDateTime().toUTC();
}

bool PackageLog::isIdle() const
{
    // Exactly 600000 ms is not idle yet.
    return !lastUse.isNull() && lastUse.msecsTo(CClock::currentDateTime()) > IdleMSecs;
}

void PackageLog::close()
{
    // Only the file is closed; the fields keep their values, and the next openPackageLog reads the
    // header again.
    touch();
    if (logFile.isOpen())
        logFile.close();
}
