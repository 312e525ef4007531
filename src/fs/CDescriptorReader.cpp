/*
 * Serves QIODevice reads with positioned reads on a borrowed descriptor. The offset is kept here
 * and passed with each read, and seek() and readData() move it.
 */
#include "fs/CDescriptorReader.h"

#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFile.h"

CDescriptorReader::CDescriptorReader(int handle, qint64 size)
    : m_Handle(handle)
    , m_Size(size)
{
    // Unbuffered, so QIODevice does not read ahead and m_Offset follows what the caller consumed.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool CDescriptorReader::isSequential() const
{
    return false;
}

qint64 CDescriptorReader::size() const
{
    return m_Size;
}

bool CDescriptorReader::seek(qint64 position)
{
    // The base class goes first: a refused position must leave m_Offset unchanged.
    if (!QIODevice::seek(position))
        return false;
    m_Offset = position;
    return true;
}

qint64 CDescriptorReader::readData(char *data, qint64 maxSize)
{
    const qint64 count = CPlatformFile::readAt(m_Handle, data, maxSize, m_Offset);
    if (count < 0) {
        setErrorString(CPlatformError::lastText());
        return -1;
    }
    m_Offset += count;
    return count;
}

qint64 CDescriptorReader::writeData(const char *, qint64)
{
    return -1;
}
