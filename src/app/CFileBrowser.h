#pragma once

#include <QObject>
#include <QString>

#include "misc/CPath.h"

// Hands local files to the desktop: open a file with its associated
// application, let the user choose the application, show a file or folder in
// the file manager, name the associated application. Every call goes through
// CDesktopLauncher, with the path as one argument, URL or D-Bus value. Made
// on the stack for one call; GUI thread only. Failures are logged as
// critical with the operation's name and give false (or an empty text).
class CFileBrowser : public QObject
{
    Q_OBJECT

public:
    // The show modes callers pass; the desktop places its windows itself,
    // so they are kept for the callers' sake and otherwise ignored.
    enum ShowMode {
        SM_Hide = 0,
        SM_Maximize = 1,
        SM_Minimize = 2,
        SM_Restore = 3,
        SM_Show = 4,
        SM_ShowDefault = 5,
        SM_ShowMaximized = 6,
        SM_ShowMinimized = 7,
        SM_ShowMinNoActive = 8,
        SM_ShowNA = 9,
        SM_ShowNoActivate = 10,
        SM_ShowNormal = 11,
    };

    // The outcomes of a launch, numbered as the shell results they stand for.
    enum Result {
        R_OutOfResources = 0,
        R_FileNotFound = 2,
        R_PathNotFound = 3,
        R_AccessDenied = 5,
        R_NotEnoughMemory = 8,
        R_AssociationIncomplete = 27,
        R_NoAssociation = 31,
        R_Cancelled = 1223,
        R_Success = 33,
        R_Unknown = -1,
    };
    enum Option { O_Elevate = 1, O_ChooseApplication = 2 };

    explicit CFileBrowser(QObject *parent = nullptr);

    bool openFile(const CPath &path, bool readOnly, int showMode);
    bool openFileWithApplication(const CPath &path, const QString &application, bool readOnly, int showMode);
    bool showInFileSystem(const CPath &path, int showMode);
    QString getAssociatedApplication(const CPath &path);
    bool openFileElevated(const CPath &path, int showMode);

    // The program's arguments from a desktop entry's: the file codes become
    // the path as one argument (appended when the entry names none).
    static QStringList expandFieldCodes(const QStringList &arguments, const QString &path);

private:
    bool handleResult(int result, const CPath &path, bool readOnly, int showMode, int options);
    static void setReadOnly(const CPath &path, const char *operation);
    // The desktop id of the default application of the file's type. known is
    // false when the desktop could not be asked at all.
    QString queryDefaultApplication(const QString &localPath, bool *known);
    bool chooseAndStart(const QString &localPath);
};
