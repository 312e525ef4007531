#include "sync/PackageLog.h"

#include <QtEndian>

#include "misc/CClock.h"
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
    return archivePath.childPath(QString::fromLatin1(spaceGlobalID).toUpper());
}

bool PackageLog::openPackageLog(const CPath &archivePath, const QByteArray &spaceGlobalID)
{
    touch();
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
    if (header.size() != HeaderLength || !header.startsWith(QByteArray(Magic, 4)))
        return true;

    const QByteArray id = header.mid(24, ResourceIDLength);
    resourceID = id.contains('\0') ? QByteArray() : id;
    headerSize = qFromLittleEndian<quint16>(header.constData() + 4);
    containsBackup = header.at(8) != 0;
    backupSize = static_cast<qint64>(qFromLittleEndian<quint64>(header.constData() + 16));
    if (containsBackup && (backupSize < 0 || logFile.size() < headerSize + backupSize))
        containsBackup = false;
    return true;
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
    if (resourceID.size() == ResourceIDLength)
        memcpy(data + 24, resourceID.constData(), ResourceIDLength);
    return header;
}

bool PackageLog::writeHeader()
{
    touch();
    if (headerSize == 0)
        headerSize = DefaultHeaderSize;
    else if (headerSize < HeaderLength)
        headerSize = HeaderLength;

    const QByteArray header = buildHeader();
    bool ok = logFile.isOpen();
    // A log never needs more room than the header and the largest backup;
    // the cut keeps a log written with a larger headerSize whole.
    const qint64 limit = qMax<qint64>(headerSize, DefaultHeaderSize) + qMax(backupSize, MaxPackageSize);
    if (ok && logFile.size() > limit)
        ok = logFile.resize(limit);
    ok = ok && logFile.seek(0) && logFile.write(header) == HeaderLength && logFile.flush();
    if (!ok)
        ZQ_CRITICAL << "Failed to write header" << logPath.toString() << logFile.errorString();
    return ok;
}

void PackageLog::removePackageLog()
{
    if (lastUse.isNull())
        return;
    touch();
    logFile.close();
    if (!logPath.isEmpty() && QFile::exists(logPath.toString()) && !CFile::remove(logPath))
        ZQ_WARNING << "Failed to remove packageLog file" << logPath.toString();
    containsBackup = false;
    backupSize = 0;
    resourceID.clear();
    lastUse = QDateTime();
}

void PackageLog::touch()
{
    lastUse = CClock::currentDateTime().toUTC();
}

bool PackageLog::isIdle() const
{
    return !lastUse.isNull() && lastUse.msecsTo(CClock::currentDateTime()) > IdleMSecs;
}

void PackageLog::close()
{
    touch();
    if (logFile.isOpen())
        logFile.close();
}
