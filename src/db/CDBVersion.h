#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

class CDBVersionData;
class CDBQuery;

// One row of tbl_version as an implicitly shared value: copies share the
// data, setters write to a private copy. The shared null record stands for
// "no row". Records travel by value in queued signals.
class CDBVersion
{
public:
    CDBVersion();
    CDBVersion(const CDBVersion &other);
    CDBVersion &operator=(const CDBVersion &other);
    ~CDBVersion();

    static CDBVersion makeNull();

    // Shared data, or all stored fields equal (the time caches aside).
    bool operator==(const CDBVersion &other) const;
    bool operator!=(const CDBVersion &other) const { return !(*this == other); }
    bool isNull() const;
    void detach();

    quint32 getID() const;
    quint32 getSpaceID() const;
    quint32 getFileID() const;
    quint32 getParentVersionID() const;
    quint32 getResolvingVersionID() const;
    quint32 getCreatorID() const;
    quint32 getDeleterID() const;
    qint64 getSize() const;
    quint32 getVersionNo() const;
    quint32 getFlags() const;
    QByteArray getFingerprint() const;
    QByteArray getGlobalID() const;
    QByteArray getResourceID() const;
    bool isDeleted() const;
    // A stored 0 gives 1970-01-01 00:00 UTC.
    QDateTime getCreateTime() const;
    // A stored 0 gives a null date-time.
    QDateTime getDeleteTime() const;
    QDateTime getArchiveTime() const;
    double getCreateTimeValue() const;
    double getDeleteTimeValue() const;
    double getArchiveTimeValue() const;
    // DeleterID set and the delete time known as a date-time (filled by
    // getDeleteTime or setDeleteTime).
    bool hasDeleteInfo() const;

    void setSpaceID(quint32 spaceID);
    void setFileID(quint32 fileID);
    void setParentVersionID(quint32 versionID);
    void setResolvingVersionID(quint32 versionID);
    void setCreatorID(quint32 creatorID);
    void setDeleterID(quint32 deleterID);
    void setSize(qint64 size);
    void setVersionNo(quint32 versionNo);
    void setFlags(quint32 flags);
    void setFingerprint(const QByteArray &fingerprint);
    void setGlobalID(const QByteArray &globalID);
    void setResourceID(const QByteArray &resourceID);
    void setCreateTime(double msecs);
    void setCreateTime(const QDateTime &time);
    void setDeleteTime(double msecs);
    void setDeleteTime(const QDateTime &time);
    void setArchiveTime(double msecs);
    // Every combination of version flags is valid: always true.
    bool setFlag(quint32 flag, bool on);

    // Logs an invalid record that is not null.
    bool isValid() const;
    QString toString() const;

    static bool readRow(const CDBQuery &query, CDBVersion &record);
    static QList<CDBVersion> listFromQuery(CDBQuery &query, bool *ok = nullptr);
    static CDBVersion fromQuery(CDBQuery &query, bool *ok = nullptr);

    static QList<CDBVersion> listByFile(quint32 fileID, int filterKind, bool *ok = nullptr);
    // Newest first.
    static QList<CDBVersion> listConflictsOfFile(quint32 fileID, bool *ok = nullptr);
    static QList<CDBVersion> listUnnumberedOfFile(quint32 fileID, bool *ok = nullptr);
    static CDBVersion getByID(quint32 id, bool *ok = nullptr);
    static CDBVersion getByGlobalID(const QByteArray &globalID, bool *ok = nullptr);
    // The file's current version, or its newest version that is not deleted;
    // a null record when there is none.
    static CDBVersion getCurrentOfFile(quint32 fileID, bool *ok = nullptr);
    // Version id -> version number as shown: versions still without number
    // count on from the highest number seen before them.
    static QMap<quint32, quint32> mapByFile(quint32 fileID, bool *ok = nullptr);

    bool insert();

    static void registerMetaTypes();

private:
    explicit CDBVersion(const QExplicitlySharedDataPointer<CDBVersionData> &data);

    QExplicitlySharedDataPointer<CDBVersionData> d;
};

using CDBVersionList = QList<CDBVersion>;

// One shared-data pointer: lists keep records in place.
Q_DECLARE_TYPEINFO(CDBVersion, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(CDBVersion)
Q_DECLARE_METATYPE(CDBVersionList)

// Log statements write toString() without a separating space.
QDebug operator<<(QDebug debug, const CDBVersion &record);
