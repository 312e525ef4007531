#pragma once

#include <QSharedPointer>

class CSpace;

// Releases one lock level of a Space that the registry handed out locked;
// keeps the Space alive until then.
class CSpaceUnlocker
{
public:
    explicit CSpaceUnlocker(const QSharedPointer<CSpace> &space);
    virtual ~CSpaceUnlocker();
    CSpaceUnlocker(const CSpaceUnlocker &) = delete;
    CSpaceUnlocker &operator=(const CSpaceUnlocker &) = delete;

protected:
    explicit CSpaceUnlocker(const CSpace *space);

private:
    QSharedPointer<CSpace> m_Space;
    const CSpace *m_Unlock = nullptr;
};
