#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QExplicitlySharedDataPointer>
#include <QMetaType>
#include <QString>

#include "misc/CPath.h"
#include "system/platform/CPlatformFileSystem.h"

class CDBFile;
class CDBVersion;
class CFileInfo;
class CFSVolumeInfo;
class CFileRecordData;

// One file or folder of a Space described the same way whether it was read
// from the disk or from the database, with the comparisons that decide
// whether an entry is new, changed, moved or the same.
//
// Copies share their data; setters detach. The content fingerprint (MD5) is
// read from disk only when a comparison needs it, and then once for all
// copies that share the data, so the fingerprint of a record and its copies
// is read or filled by one thread at a time (copies themselves may be made
// and dropped on any thread).
class CFileRecord
{
public:
    enum CompareField {
        CF_DirectoriesFirst = 0,
        CF_FilesFirst = 1,
        CF_Path = 2,
        CF_Name = 3,
        CF_PathAndName = 4,
        CF_CreateTime = 5,
        CF_ModifyTime = 6,
        CF_FSID = 7,
        CF_Size = 8,
        CF_Fingerprint = 9,
        CF_Attributes = 10,
        CF_Permissions = 11
    };

    CFileRecord();
    CFileRecord(const CFileRecord &other);
    CFileRecord &operator=(const CFileRecord &other);
    ~CFileRecord();

    // An entry on disk; Path is the folder the file information gives.
    static CFileRecord fromFileSystem(const CFileInfo &info, const CFSVolumeInfo &volume);
    static CFileRecord fromFileSystem(const CFileInfo &info);
    // An entry on disk below a Space root; Path and Name relative to it.
    static CFileRecord fromPath(const CFileInfo &info, const CPath &spaceRoot, const CFSVolumeInfo &volume);
    static CFileRecord fromPath(const CFileInfo &info, const CPath &spaceRoot);
    // The kind and times (birth and modification, the values fromPath reads)
    // of an entry on disk, in one status read; path, name, attributes and
    // content stay unset.
    static CFileRecord timesOnDisk(const CPath &path, const CFSVolumeInfo &volume);
    // The record fromPath gives (or timesOnDisk with an empty spaceRoot),
    // from a status of the path read already (CPlatformFileSystem::
    // entryTimes, links not followed, no link): no status read again, only
    // the hidden and system bits and the access the process has.
    static CFileRecord fromStatus(const CPath &path, const CPath &spaceRoot,
                                  const CPlatformFileSystem::EntryTimes &status, const CFSVolumeInfo &volume);
    // An entry a directory walk returned, from the status it read once;
    // path ("/a/", the Space-relative folder) and name ("b.txt") as the
    // walk named it, and the entry is taken to exist as named. Times in milliseconds since 1970 (UTC), createdMs
    // -1 when unknown (with its fraction otherwise); attributes in the
    // stored form.
    static CFileRecord fromListedEntry(const CPath &spaceRoot, const QString &path, const QString &name, bool isDirectory,
                                       double createdMs, qint64 modifiedMs, qint64 size, quint32 attributes,
                                       quint32 permissions, const CFSVolumeInfo &volume);
    // Times in milliseconds since 1970-01-01 UTC.
    static CFileRecord fromDatabase(bool isDirectory, const QString &path, const QString &name, qint64 fsid,
                                    qint64 size, quint32 attributes, quint32 permissions,
                                    const QByteArray &fingerprint, const CFSVolumeInfo &volume,
                                    double createTime, double modifyTime);
    static CFileRecord fromDirectoryRow(const CDBFile &dir, const CFSVolumeInfo &volume);
    static CFileRecord fromDirectoryRow(const CDBFile &dir);
    static CFileRecord fromVersionRow(const CDBFile &file, const CDBVersion &version, const CFSVolumeInfo &volume);
    static CFileRecord fromVersionRow(const CDBFile &file, const CDBVersion &version);

    bool isDirectory() const;
    QString getPath() const;
    QString getName() const;
    // Invalid where the file system keeps no birth time (a row holding 0).
    QDateTime getCreateTime() const;
    bool hasCreateTime() const;
    // The birth time in milliseconds with the fraction the file system gives
    // (what rows store); 0 when unknown.
    double getCreateTimeMs() const;
    QDateTime getModifyTime() const;
    qint64 getFSID() const;
    qint64 getSize() const;
    quint32 getAttributes() const;
    quint32 getPermissions() const;
    CPath getRoot() const;
    bool isNotInFileSystem() const;
    int getDriveType() const;
    int getFileSystemType() const;
    // The MD5 of the content, computed on first use from the file on disk
    // (files that are in the file system only). ok false when it could not
    // be read.
    QByteArray getFingerprint(bool *ok = nullptr) const;
    // The device and inode of an entry listed from disk (0 otherwise).
    quint64 getDevice() const;
    quint64 getInode() const;
    void setIdentity(quint64 device, quint64 inode);

    void setCreateTime(double msecs);
    void setCreateTime(const QDateTime &time);
    void setModifyTime(double msecs);
    void setModifyTime(const QDateTime &time);
    void setNotInFileSystem(bool notInFileSystem);
    void setPermissions(quint32 permissions);
    // The kind of drive and file system (CFSVolumeInfo values) the entry
    // lies on; the time comparisons depend on it.
    void setVolumeType(int driveType, int fileSystemType);
    // The same from a volume; one without a root path changes nothing.
    void setVolume(const CFSVolumeInfo *volume);

    // Comparisons of two records. Where ok is taken it tells whether the
    // comparison could be made; a failed one is also logged as an assertion.
    static bool samePath(const CFileRecord &a, const CFileRecord &b);
    static bool sameName(const CFileRecord &a, const CFileRecord &b);
    static bool samePathAndName(const CFileRecord &a, const CFileRecord &b);
    // Same kind, Name and Path, and isSame.
    static bool equals(const CFileRecord &a, const CFileRecord &b, bool compareContent, bool *ok = nullptr);
    // Same kind, creation time and attributes (the bits a disk holds); for files also modification
    // time and content (size and fingerprint, or size only).
    static bool isSame(const CFileRecord &a, const CFileRecord &b, bool compareContent, bool *ok = nullptr);
    // Whether a copy on disk holds the content of a recorded version: the
    // same size and the same MD5. Times decide nothing: an edit may keep the
    // size, the modification time or both. A copy that cannot be read is not
    // taken for the version. Every step that removes, replaces, parks or
    // identifies a copy asks this.
    static bool holdsVersion(const CFileRecord &copy, const CFileRecord &version, bool *ok = nullptr);
    // Two files of the same size and fingerprint.
    static bool isSameFile(const CFileRecord &a, const CFileRecord &b, bool *ok = nullptr);
    static bool sameSize(const CFileRecord &a, const CFileRecord &b, bool *ok = nullptr);
    static bool sameFingerprint(const CFileRecord &a, const CFileRecord &b, bool *ok = nullptr);
    // field is CF_CreateTime or CF_ModifyTime. On a FAT volume times count
    // in steps of 10 ms. An unknown creation time agrees with any. Creation
    // times compare to the microsecond when both carry a fraction of a
    // millisecond, else (a row written before they did) to the millisecond.
    static bool sameTime(const CFileRecord &a, const CFileRecord &b, CompareField field, bool *ok = nullptr);

    // Whether this record sorts before other in the field.
    bool lessThan(const CFileRecord &other, CompareField field) const;
    // Whether the two records are equal in the field.
    static bool equalIn(const CFileRecord &a, const CFileRecord &b, CompareField field);

    QString toString() const;

private:
    // An empty spaceRoot keeps the folder the file information gives.
    static CFileRecord fromDisk(const CFileInfo &info, const CPath &spaceRoot, const CFSVolumeInfo *volume);
    // Kind, size and times of the entry from one status read; false (nothing
    // set) for a link or when the read fails.
    bool readTimes(const QString &absolutePath);
    void takeTimes(const CPlatformFileSystem::EntryTimes &status);
    // Takes the birth time with its fraction of a millisecond from the
    // entry's status when it is the millisecond the file information gave.
    void takePreciseBirthTime(const QString &path, qint64 bornMs);

    QExplicitlySharedDataPointer<CFileRecordData> d;
};

Q_DECLARE_METATYPE(CFileRecord)
