#pragma once

#include <QtGlobal>

// A member of a Space by ids; both 0 when unset.
class CSpaceIDAndUserID
{
public:
    CSpaceIDAndUserID(quint32 spaceID = 0, quint32 userID = 0)
        : m_SpaceID(spaceID)
        , m_UserID(userID)
    {
    }
    virtual ~CSpaceIDAndUserID() = default;

    // A member is named only by both ids.
    bool isNull() const { return m_SpaceID == 0 || m_UserID == 0; }

    quint32 m_SpaceID;
    quint32 m_UserID;
};
