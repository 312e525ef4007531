#pragma once

#include "cryptography/CSAES.h"

// Codec context over memory: reads from an input block, writes into an
// output block of fixed capacity. A write cut short by the capacity makes the
// codec fail with eShortWrite.
class CSAESBuffer : public CSAES
{
public:
    CSAESBuffer() = default;
    CSAESBuffer(const void *input, qint64 inputLength, void *output, qint64 outputCapacity);

    void setInput(const void *input, qint64 length);
    void setOutput(void *output, qint64 capacity);
    qint64 getOutputLength() const { return m_OutputPosition; }

    qint64 read(char *buffer, qint64 maxLength, int &errorOut) override;
    qint64 write(const char *buffer, qint64 length, int &errorOut) override;

private:
    const char *m_Input = nullptr;
    qint64 m_InputLength = 0;
    qint64 m_InputPosition = 0;
    char *m_Output = nullptr;
    qint64 m_OutputCapacity = 0;
    qint64 m_OutputPosition = 0;
};
