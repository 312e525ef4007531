#pragma once

#include <QByteArray>
#include <QDebug>
#include <QDateTime>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QMetaType>
#include <QString>

class CDBFileData;
class CDBQuery;
class CPath;

// One row of tbl_file as an implicitly shared value: copies share the data,
// setters write to a private copy. The shared null record stands for "no
// row". Records travel by value in queued signals.
class CDBFile
{
public:
    CDBFile();
    CDBFile(const CDBFile &other);
    CDBFile &operator=(const CDBFile &other);
    ~CDBFile();

    static CDBFile makeNull();

    // Shared data, or all stored fields equal (the time caches aside).
    bool operator==(const CDBFile &other) const;
    bool operator!=(const CDBFile &other) const { return !(*this == other); }
    bool isNull() const;
    void detach();

    quint32 getID() const;
    quint32 getSpaceID() const;
    quint32 getCurrentVersionID() const;
    // The current version in the file system of a folder that is on disk.
    static constexpr quint32 FolderInFS = quint32(-1);
    quint32 getCurrentVersionIDInFS() const;
    quint32 getCreatorID() const;
    quint32 getTrasherID() const;
    quint32 getFlags() const;
    qint64 getFSID() const;
    quint32 getVersionNo() const;
    qint32 getAttributes() const;
    qint32 getPermissions() const;
    QByteArray getGlobalID() const;
    QString getPath() const;
    QString getName() const;
    bool isDirectory() const;
    bool isTrashed() const;
    bool isVisible() const;
    bool isVirtual() const;
    // A stored 0 gives 1970-01-01 00:00 UTC.
    QDateTime getCreateTime() const;
    // A stored 0 gives a null date-time.
    QDateTime getTrashTime() const;
    double getCreateTimeValue() const;
    double getTrashTimeValue() const;

    void setID(quint32 id);
    void setSpaceID(quint32 spaceID);
    void setCurrentVersionID(quint32 versionID);
    void setCurrentVersionIDInFS(quint32 versionID);
    void setCreatorID(quint32 creatorID);
    void setTrasherID(quint32 trasherID);
    void setFlags(quint32 flags);
    void setFSID(qint64 fsid);
    void setVersionNo(quint32 versionNo);
    void setAttributes(qint32 attributes);
    void setPermissions(qint32 permissions);
    void setGlobalID(const QByteArray &globalID);
    void setPath(const QString &path);
    void setName(const QString &name);
    void setCreateTime(double msecs);
    void setCreateTime(const QDateTime &time);
    void setTrashTime(double msecs);
    void setTrashTime(const QDateTime &time);
    // Sets or clears the bits; returns whether the new word is valid (the
    // bits change either way).
    bool setFlag(quint32 flag, bool on);

    // Logs an invalid record that is not null.
    bool isValid() const;
    QString toString() const;

    // The query must be active and on a row.
    static bool readRow(const CDBQuery &query, CDBFile &record);
    // ok is false (and the list empty) when the query did not run or a row is
    // unreadable or invalid.
    static QList<CDBFile> listFromQuery(CDBQuery &query, bool *ok = nullptr);
    // A null record when there is no row; ok false for more than one row.
    static CDBFile fromQuery(CDBQuery &query, bool *ok = nullptr);

    static QList<CDBFile> listByPathAndName(quint32 spaceID, const QString &folder, const QString &name, int filterKind,
                                            bool *ok = nullptr);
    static QList<CDBFile> listByFolder(quint32 spaceID, const QString &folder, int filterKind, int versionOnDisk,
                                       bool *ok = nullptr);
    static QList<CDBFile> listTrashedBelow(quint32 spaceID, const QString &folder, bool *ok = nullptr);
    static QList<CDBFile> listBelow(quint32 spaceID, const CPath &folder, const CPath &subPath, int filterKind,
                                    bool recursive, int versionOnDisk, const QString &name, bool nameCaseSensitive,
                                    const QDateTime &activeSince, bool *ok = nullptr);
    // The entries of the folder whose name equals the given one with ASCII
    // letters compared without case.
    static QList<CDBFile> listByFoldedName(quint32 spaceID, const CPath &folder, int filterKind, const QString &name,
                                           bool *ok = nullptr);
    static QList<CDBFile> listBelowDescending(quint32 spaceID, const CPath &folder, const CPath &subPath,
                                              int filterKind, int versionOnDisk, const QString &name,
                                              const QDateTime &activeSince, bool *ok = nullptr);
    static CDBFile getByID(quint32 id, bool *ok = nullptr);
    static CDBFile getByGlobalID(const QByteArray &globalID, bool *ok = nullptr);
    static CDBFile getByVersionGlobalID(const QByteArray &versionGlobalID, bool *ok = nullptr);

    // Inserts the record as a new row and stores its ID.
    bool insert();

    // Removes every record with the id; returns how many were removed.
    static int removeFromListByID(QList<CDBFile> &list, quint32 id);

    static void registerMetaTypes();

private:
    explicit CDBFile(const QExplicitlySharedDataPointer<CDBFileData> &data);

    QExplicitlySharedDataPointer<CDBFileData> d;
};

using CDBFileList = QList<CDBFile>;

// One shared-data pointer: lists keep records in place.
Q_DECLARE_TYPEINFO(CDBFile, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(CDBFile)
Q_DECLARE_METATYPE(CDBFileList)

// Log statements write toString() without a separating space.
QDebug operator<<(QDebug debug, const CDBFile &record);
