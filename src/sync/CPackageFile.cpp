#include "sync/CPackageFile.h"

#include <quazip.h>

#include <cerrno>

CPackageFile::CPackageFile(const QString &path)
    : m_File(path)
{
}

CPackageFile::~CPackageFile()
{
    if (isOpen())
        close();
}

bool CPackageFile::open(OpenMode mode)
{
    // Every write of the file is one system call, its failure known at once.
    if (!m_File.open(mode | QIODevice::Unbuffered)) {
        setErrorString(m_File.errorString());
        return false;
    }
    m_Held.clear();
    m_HeldAt = 0;
    m_FilePos = 0;
    m_FileSize = m_File.size();
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

void CPackageFile::close()
{
    if (!commitWrites())
        m_Held.clear();
    m_File.close();
    QIODevice::close();
}

qint64 CPackageFile::size() const
{
    return m_Held.isEmpty() ? m_FileSize : qMax(m_FileSize, m_HeldAt + m_Held.size());
}

bool CPackageFile::commitWrites()
{
    if (m_Held.isEmpty())
        return true;
    errno = 0;
    // Entries follow each other: the file is mostly where they go already.
    if ((m_FilePos != m_HeldAt && !m_File.seek(m_HeldAt)) || m_File.write(m_Held) != m_Held.size()) {
        const int error = errno;
        setErrorString(m_File.errorString());
        m_FilePos = -1;
        errno = error;
        return false;
    }
    m_FilePos = m_HeldAt + m_Held.size();
    m_FileSize = qMax(m_FileSize, m_FilePos);
    // The room stays for the next entry (a resize keeps it, a clear frees
    // it): grown anew for every entry, it cost a chain of reallocations per
    // entry. Room grown past the bound by one large write is given back.
    if (m_Held.capacity() > MaxHeld)
        m_Held = QByteArray();
    else
        m_Held.resize(0);
    return true;
}

qint64 CPackageFile::readData(char *data, qint64 maxSize)
{
    if (!commitWrites())
        return -1;
    m_FilePos = -1;
    if (!m_File.seek(pos()))
        return -1;
    const qint64 read = m_File.read(data, maxSize);
    if (read >= 0)
        m_FilePos = pos() + read;
    return read;
}

qint64 CPackageFile::writeData(const char *data, qint64 size)
{
    const qint64 at = pos();
    const qint64 heldEnd = m_HeldAt + m_Held.size();
    if (!m_Held.isEmpty() && at >= m_HeldAt && at + size <= heldEnd) {
        // Bytes still held are written again (a local header completed).
        std::copy(data, data + size, m_Held.begin() + (at - m_HeldAt));
        return size;
    }
    if (!m_Held.isEmpty() && at != heldEnd && !commitWrites())
        return -1;
    if (m_Held.isEmpty())
        m_HeldAt = at;
    m_Held.append(data, int(size));
    if (m_Held.size() > MaxHeld && !commitWrites())
        return -1;
    return size;
}

QString CPackageFile::nameOf(const QuaZip &zip)
{
    if (const auto *package = qobject_cast<const CPackageFile *>(zip.getIoDevice()))
        return package->fileName();
    return zip.getZipName();
}
