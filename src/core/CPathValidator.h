#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "misc/CPath.h"

// Tells whether a name and a folder may become a Space folder, the Spaces
// folder or the data folder. Each check passes or leaves one sentence for the
// user (getErrorMessage); the first failing check ends a validation.
class CPathValidator : public QObject
{
    Q_OBJECT

public:
    // Comparison bits against existing Spaces and reserved folders.
    enum Compare { SameName = 1, ContainsOther = 2, InsideOther = 4, SamePath = 8 };
    enum TargetPathState { PathFree = 0, PathTaken = 1, OtherSpaceRoot = 2, ThisSpaceRoot = 3 };
    // What a name made on this device (a new file, folder, Space or server
    // name) may not hold: a character that changes the writing direction
    // ("doc\u202Efdp.exe" reads "docexe.pdf"), or one that breaks the line
    // or shows nothing, so that two names that look alike differ. Names
    // that arrive from members are kept as they are and drawn in their
    // display form.
    enum NameCharacters { NameCharactersFine = 0, NameDirectionControl = 1, NameInvisibleOrBreak = 2 };

    explicit CPathValidator(const CPath &spacePath);
    CPathValidator(const CPath &parentFolder, const QString &spaceName);

    QString getErrorMessage() const { return m_ErrorMessage; }
    CPath getSpacePath() const { return m_SpacePath; }

    bool validate(quint32 excludeSpaceID, bool checkFolder);
    bool validateParentPath();
    bool validateLocation();
    // What the core checks of every Space root it records or removes,
    // whatever the dialogs checked before: not the Spaces folder or a folder
    // above it, not a reserved folder or above one, not at, inside or above
    // another live Space's root. Letter case, ".." and links are seen through.
    bool validateSpaceRoot(quint32 excludeSpaceID);

    bool checkName();
    // checkName, then the characters a name made here may not hold.
    bool checkMadeName();
    static NameCharacters madeNameCharacters(const QString &name);
    // The reason shown in every name field for a refused character.
    static QString nameCharactersText(NameCharacters problem);
    bool checkNameLength();
    bool checkPathLength();
    // A Space root longer than the client allows is refused, so that every
    // entry within the path budget fits at every member (CSpacePathBudget).
    bool checkSpaceRootLength();
    bool checkExistingSpaces(quint32 excludeSpaceID, int mask);
    // A Space root that is a symbolic link is refused.
    bool checkNotLinked();
    bool checkFolder();
    bool checkReservedFolders(const QList<int> &excludedSettingIDs, int mask);
    bool checkVolume();

    bool spaceFolderExists() const;
    static bool isTargetPathUsable(const CPath &path, bool *isFolder = nullptr, bool *onlyHiddenEntries = nullptr);
    static TargetPathState getTargetPathState(const CPath &path, quint32 spaceID);
    static bool canCreateTemporaryFile(const CPath &folder);
    static bool findsTemporaryFileByExactCase(const CPath &folder);
    // The phases whose Space roots take part in the path tests.
    static bool isPathTestPhase(int phase);

private:
    bool fail(const QString &text);

    CPath m_ParentFolder;
    QString m_SpaceName;
    CPath m_SpacePath;
    QString m_ErrorMessage;
};
