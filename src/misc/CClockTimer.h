#pragma once

#include <QtGlobal>

// An elapsed-time timer on the installed CClock (a QElapsedTimer that tests
// can drive). Invalid until started.
class CClockTimer
{
public:
    void start();
    void restart() { start(); }
    void invalidate() { m_Start = -1; }
    bool isValid() const { return m_Start >= 0; }
    // Milliseconds since start; 0 while invalid.
    qint64 elapsed() const;
    // Valid and at least msecs have passed.
    bool hasRunFor(qint64 msecs) const { return isValid() && elapsed() >= msecs; }

private:
    qint64 m_Start = -1;
};
