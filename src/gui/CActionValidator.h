#pragma once

#include <QList>
#include <QSharedPointer>

#include "db/CDBFile.h"

class CFileModelItemBase;
class CSpace;

// Whether an action may be offered for an object now: built on the stack
// for one decision over the object's Space, file row, file-tree item and
// (for the version list) a set of versions, then thrown away. Predicates
// read the Space when they are asked, its scalars with the Space held for
// reading. GUI thread only.
class CActionValidator
{
public:
    explicit CActionValidator(quint32 fileID);
    explicit CActionValidator(CFileModelItemBase *item);
    CActionValidator(quint32 fileID, const QList<quint32> &versionIDs);
    // A validator of one Space only.
    static CActionValidator forSpace(const QSharedPointer<CSpace> &space);

    bool isSpaceActive() const;
    bool isSpaceNotGone() const;
    bool isSpaceNotDeleted() const;
    bool isServerStatusClear() const;
    bool isServerUsable() const;
    bool hasNoSpaceErrors() const;
    bool isSpacePathNotFound() const;
    bool isSpaceStatusClear() const;
    bool hasFileChangeRight() const;
    bool hasDeleteFinallyRight() const;
    bool hasPublishRight() const;
    bool isSyncOn() const;
    bool isFolderOrFile() const;
    bool isFile() const;
    bool isInTrash() const;
    bool isFileNameValid() const;
    bool isFileInFileSystem() const;
    bool isContentAvailable() const;
    bool isInFileSystemOrAvailable() const;

    bool canCopy() const;
    bool canCreateFolder() const;
    bool canInsertFiles(bool checkClipboard, bool acceptStorageLimits) const;
    bool canRestoreMissing() const;
    bool canInviteMembers() const;
    bool canInviteInAnySpace() const;

    static bool clipboardHasFiles();
    static bool isRegularView();
    static bool isInvitationView();

    bool isSingleVersion() const { return m_IsSingleVersion; }
    bool hasDeletedVersions() const { return m_HasDeletedVersions; }
    bool hasUndeletedVersions() const { return m_HasUndeletedVersions; }
    bool hasPublishedVersions() const { return m_HasPublishedVersions; }
    bool hasDownloadableVersions() const { return m_HasDownloadableVersions; }
    bool hasConflictedVersions() const { return m_HasConflictedVersions; }
    bool hasCurrentVersion() const { return m_HasCurrentVersion; }
    bool isCurrentVersion() const { return m_IsCurrentVersion; }

    // What the rules of single actions look at beyond the predicates.
    CFileModelItemBase *item() const { return m_Item; }
    const CDBFile &file() const { return m_File; }
    // Whether the object belongs to a Space the manager knew.
    bool hasSpace() const { return !m_Space.isNull(); }
    // -1, 0 and 0 when the Space is unknown.
    int phase() const { return spaceState().phase; }
    int serverStatus() const { return spaceState().serverStatus; }
    quint32 rights() const { return spaceState().rights; }

private:
    CActionValidator() = default;

    // The Space's scalars, read at once with the Space held for reading.
    struct SpaceState {
        bool found = false;
        int phase = -1;
        int mode = 0;
        bool transferEnabled = false;
        quint32 status = 0;
        int serverStatus = 0;
        quint32 rights = 0;
    };
    SpaceState spaceState() const;
    bool hasRight(quint32 right) const;
    static bool isActivePhase(int phase);
    static bool serverUsable(int serverStatus);

    QSharedPointer<CSpace> m_Space;
    CDBFile m_File;
    CFileModelItemBase *m_Item = nullptr;
    bool m_IsSingleVersion = false;
    bool m_HasDeletedVersions = false;
    bool m_HasUndeletedVersions = false;
    bool m_HasPublishedVersions = false;
    bool m_HasDownloadableVersions = false;
    bool m_HasConflictedVersions = false;
    bool m_HasCurrentVersion = false;
    bool m_IsCurrentVersion = false;
};
