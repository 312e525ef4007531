/*
 * Holds one named text value with its row, user and Space ids; the ids are 0 and the texts null
 * until readFromQuery or setValues fills them.
 */
#pragma once

#include <QString>

class CDBQuery;

// One free-form value of a member (a tbl_usermeta row). Names compare
// ignoring letter case.
class CUserMeta
{
public:
    CUserMeta() = default;
    virtual ~CUserMeta() = default;

    void readFromQuery(const CDBQuery &query, quint32 spaceID);
    void setValues(quint32 id, quint32 userID, quint32 spaceID, const QString &name, const QString &value);
    // Changes the text in memory only; ids and name stay.
    void setValue(const QString &value) { m_UserMetaValue = value; }

    quint32 getID() const { return m_ID; }
    quint32 getMetaUserID() const { return m_MetaUserID; }
    quint32 getSpaceID() const { return m_SpaceID; }
    QString getName() const { return m_UserMetaName; }
    QString getValue() const { return m_UserMetaValue; }
    // QString compares null and empty as equal, so an unfilled object matches an empty name.
    bool hasName(const QString &name) const { return m_UserMetaName.compare(name, Qt::CaseInsensitive) == 0; }

private:
    quint32 m_ID = 0;
    quint32 m_MetaUserID = 0;
    quint32 m_SpaceID = 0;
    QString m_UserMetaName;
    QString m_UserMetaValue;
};
