#pragma once

#include <QSharedPointer>

#include "core/CSpaceUnlocker.h"

class CSpace;

// A locked Space as a value: copies share one unlocker, so the Space is
// unlocked once, when the last copy goes. Empty for an unknown id.
class CSpaceHandle
{
public:
    CSpaceHandle() = default;
    explicit CSpaceHandle(const QSharedPointer<CSpace> &space);

    CSpace *operator->() const { return m_Space.data(); }
    CSpace *data() const { return m_Space.data(); }
    QSharedPointer<CSpace> space() const { return m_Space; }
    bool isNull() const { return m_Space.isNull(); }
    explicit operator bool() const { return !m_Space.isNull(); }

private:
    QSharedPointer<CSpace> m_Space;
    QSharedPointer<CSpaceUnlocker> m_Unlocker;
};
