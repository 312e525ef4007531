/*
 * Moves bytes between the codec and two memory blocks it does not own, each with its own position,
 * so input and output advance independently. Both calls copy what fits and return the count, never
 * an error.
 */
#include "cryptography/CSAESBuffer.h"

#include <cstring>

CSAESBuffer::CSAESBuffer(const void *input, qint64 inputLength, void *output, qint64 outputCapacity)
{
    setInput(input, inputLength);
    setOutput(output, outputCapacity);
}

void CSAESBuffer::setInput(const void *input, qint64 length)
{
    m_Input = static_cast<const char *>(input);
    // A null block or negative length counts as empty, so read() returns 0 without touching the
    // pointer.
    m_InputLength = input ? qMax<qint64>(length, 0) : 0;
    m_InputPosition = 0;
}

void CSAESBuffer::setOutput(void *output, qint64 capacity)
{
    m_Output = static_cast<char *>(output);
    m_OutputCapacity = output ? qMax<qint64>(capacity, 0) : 0;
    m_OutputPosition = 0;
}

qint64 CSAESBuffer::read(char *buffer, qint64 maxLength, int &errorOut)
{
    Q_UNUSED(errorOut)
    const qint64 count = qMin(maxLength, m_InputLength - m_InputPosition);
    if (count <= 0)
        return 0;
    memcpy(buffer, m_Input + m_InputPosition, static_cast<size_t>(count));
    m_InputPosition += count;
    return count;
}

qint64 CSAESBuffer::write(const char *buffer, qint64 length, int &errorOut)
{
    Q_UNUSED(errorOut)
    const qint64 count = qMin(length, m_OutputCapacity - m_OutputPosition);
    // With 10 bytes of room left, a 16-byte write stores 10 and returns 10; the next returns 0.
    if (count <= 0)
        return 0;
    memcpy(m_Output + m_OutputPosition, buffer, static_cast<size_t>(count));
    m_OutputPosition += count;
    return count;
}
