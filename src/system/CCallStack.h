#pragma once

#include <QString>

class CLogStream;

// The return addresses of the calling thread, for a log line: one line per
// address with the module that holds it.
class CCallStack
{
public:
    static constexpr int MaxFrames = 63;

    CCallStack();

    void capture();
    // "Callstack for \"<thread name>\"(<thread number>):" and one line per frame.
    QString toString() const;

    int count() const { return m_Count; }
    quintptr address(int index) const { return m_Addresses[index]; }

private:
    quintptr m_Addresses[MaxFrames];
    quint16 m_Count = 0;
};

// Writes toString() as one text item.
CLogStream &operator<<(CLogStream &stream, const CCallStack &callStack);
