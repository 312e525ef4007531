/*
 * Opens and shows local files by checking the path first, then asking the current
 * CDesktopLauncher, and turning the outcome into a result code for handleResult. That method logs
 * failures and can also recover: a missing association leads back into openFileWithApplication,
 * which tries the portal and then the client's own chooser. openFile and openFileWithApplication
 * can therefore call each other, and the split between folders and files keeps this from going
 * round in circles. No state is kept between calls.
 */
#include "app/CFileBrowser.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include "app/CDesktopLauncher.h"
#include "system/platform/CDesktopEntry.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

namespace {

// Shared by the places that report a missing association, so that they log the same words.
const char *const NoAssociationText =
    "There is no application associated with the given file name extension. This error will also be returned if "
    "you attempt to print a file that is not printable.";

// Qt looks at the name and, where needed, the content. A file it cannot place gets
// "application/octet-stream", so the later queries still have a type to ask about.
QString mimeTypeOf(const QString &localPath)
{
    return QMimeDatabase().mimeTypeForFile(localPath).name();
}

} // namespace

CFileBrowser::CFileBrowser(QObject *parent)
    : QObject(parent)
{
}

bool CFileBrowser::openFile(const CPath &path, bool readOnly, int showMode)
{
    if (path.isEmpty()) {
        ZQ_CRITICAL << "CFileBrowser::openFile" << "empty pathAndName";
        return false;
    }
    const QString localPath = path.toString();
    const QFileInfo info(localPath);
    if (!info.exists()) {
        ZQ_CRITICAL << "CFileBrowser::openFile" << localPath << "does not exist";
        return false;
    }
    // The attribute is set before the launch so that the application already finds the file
    // read-only. A failure is only logged and the file is opened anyway.
    if (readOnly)
        setReadOnly(path, "CFileBrowser::openFile");

    if (!info.isReadable())
        return handleResult(R_AccessDenied, path, readOnly, showMode, O_Elevate | O_ChooseApplication);
    // Folders skip this check, so they never yield R_NoAssociation. Files are asked about first
    // because openUrl alone would not tell a missing association from other failures.
    if (!info.isDir()) {
        bool known = false;
        const QString application = queryDefaultApplication(localPath, &known);
        // Only a definite "none" diverts to the chooser. When the query itself failed, known is
        // false and the desktop gets its chance through openUrl.
        if (known && application.isEmpty())
            return handleResult(R_NoAssociation, path, readOnly, showMode, O_Elevate | O_ChooseApplication);
    }
    const bool opened = CDesktopLauncher::current()->openUrl(QUrl::fromLocalFile(localPath));
    return handleResult(opened ? R_Success : R_Unknown, path, readOnly, showMode, O_Elevate | O_ChooseApplication);
}

bool CFileBrowser::openFileWithApplication(const CPath &path, const QString &application, bool readOnly,
                                           int showMode)
{
    const QString localPath = path.toString();
    const QFileInfo info(localPath);
    if (path.isEmpty() || !info.exists()) {
        ZQ_CRITICAL << "CFileBrowser::openFileWithApplication" << localPath << "does not exist";
        return false;
    }
    // Choosing an application is for files only. openFile cannot send a folder back here, because
    // the one result that does so is raised for non-folders.
    if (info.isDir())
        return openFile(path, readOnly, showMode);
    // When openFile led here the attribute was already requested; setting the same bit again
    // changes nothing.
    if (readOnly)
        setReadOnly(path, "CFileBrowser::openFileWithApplication");

    // A named application is started directly, with no chooser. An empty name means the user
    // decides, first through the portal and, if that call fails, through chooseAndStart.
    if (!application.isEmpty()) {
        const bool started = CDesktopLauncher::current()->startDetached(application, {localPath});
        return handleResult(started ? R_Success : R_Unknown, path, readOnly, showMode, O_ChooseApplication);
    }
    if (CDesktopLauncher::current()->portalOpenFile(localPath))
        return handleResult(R_Success, path, readOnly, showMode, O_ChooseApplication);
    return chooseAndStart(localPath);
}

// The last resort of openFileWithApplication, which is why its messages carry that method's name.
// It needs a desktop entry that declares the file's type, a pick by the user and an entry that can
// be read; without any one of them nothing is started.
bool CFileBrowser::chooseAndStart(const QString &localPath)
{
    CDesktopLauncher *launcher = CDesktopLauncher::current();
    const QStringList entries = launcher->applicationsFor(mimeTypeOf(localPath));
    if (entries.isEmpty()) {
        ZQ_CRITICAL << "CFileBrowser::openFileWithApplication" << localPath << NoAssociationText;
        return false;
    }
    const QString chosen = launcher->chooseApplication(entries, localPath);
    if (chosen.isEmpty()) {
        ZQ_CRITICAL << "CFileBrowser::openFileWithApplication"
                    << "The function prompted the user for additional information, but the user canceled the "
                       "request.";
        return false;
    }
    CDesktopEntry entry;
    if (!entry.read(chosen)) {
        ZQ_CRITICAL << "CFileBrowser::openFileWithApplication" << "The file name association is incomplete or invalid."
                    << chosen;
        return false;
    }
    // True means only that the program was started, detached; how it copes with the file is not
    // known here.
    if (launcher->startDetached(entry.program, expandFieldCodes(entry.arguments, localPath)))
        return true;
    ZQ_CRITICAL << "CFileBrowser::openFileWithApplication" << "Unknown error ..." << entry.program;
    return false;
}

// Works on arguments that are already split, so a path with spaces needs no quoting. For the path
// "/a b.txt", {"--file=%f", "100%%"} becomes {"--file=/a b.txt", "100%"}, {"--new", "%U", "%i"}
// becomes {"--new", "/a b.txt"}, and {"-n"} becomes {"-n", "/a b.txt"}.
QStringList CFileBrowser::expandFieldCodes(const QStringList &arguments, const QString &path)
{
    static const QStringList fileCodes = {QStringLiteral("%f"), QStringLiteral("%F"), QStringLiteral("%u"),
                                          QStringLiteral("%U")};
    static const QStringList droppedCodes = {QStringLiteral("%i"), QStringLiteral("%c"), QStringLiteral("%k"),
                                             QStringLiteral("%d"), QStringLiteral("%D"), QStringLiteral("%n"),
                                             QStringLiteral("%N"), QStringLiteral("%v"), QStringLiteral("%m")};
    QStringList result;
    bool pathPlaced = false;
    for (const QString &argument : arguments) {
        if (fileCodes.contains(argument)) {
            // Once the path has been placed, a further file code standing alone is dropped, so the
            // program is not handed the same file twice.
            if (!pathPlaced)
                result.append(path);
            pathPlaced = true;
            continue;
        }
        // These arguments vanish whole. Passing on an empty argument instead could look like an
        // empty file name to the program.
        if (droppedCodes.contains(argument))
            continue;
        // Codes inside a word; the path still stays inside this one argument.
        QString expanded;
        for (int i = 0; i < argument.size(); ++i) {
            const QChar c = argument.at(i);
            // A percent sign at the very end has no code after it and stays as it is.
            if (c != QLatin1Char('%') || i + 1 >= argument.size()) {
                expanded += c;
                continue;
            }
            // Steps over the code letter as well. A code that matches neither branch below
            // disappears with its percent sign: "a%xb" becomes "ab".
            const QChar code = argument.at(++i);
            if (code == QLatin1Char('%')) {
                expanded += QLatin1Char('%');
            } else if (QStringLiteral("fFuU").contains(code)) {
                expanded += path;
                pathPlaced = true;
            }
        }
        result.append(expanded);
    }
    if (!pathPlaced)
        result.append(path);
    return result;
}

bool CFileBrowser::showInFileSystem(const CPath &path, int showMode)
{
    if (path.isEmpty()) {
        ZQ_CRITICAL << "CFileBrowser::showInFileSystem" << "empty pathAndName";
        return false;
    }
    const QString localPath = path.toString();
    const QFileInfo info(localPath);
    CDesktopLauncher *launcher = CDesktopLauncher::current();
    bool shown = false;
    // A file is shown selected in its folder if a file manager answers; otherwise its folder is
    // just opened, without the selection.
    if (info.exists() && !info.isDir()) {
        shown = launcher->showItems({QUrl::fromLocalFile(localPath).toString(QUrl::FullyEncoded)});
        if (!shown)
            shown = launcher->openUrl(QUrl::fromLocalFile(info.absolutePath()));
    } else {
        // A folder is opened itself; a missing entry through its parent.
        const QString folder = info.exists() ? localPath : path.getParentString();
        shown = !folder.isEmpty() && launcher->openUrl(QUrl::fromLocalFile(folder));
    }
    // With no options set, a failure is logged and nothing more is tried.
    return handleResult(shown ? R_Success : R_PathNotFound, path, false, showMode, 0);
}

// Keeps two kinds of empty answer apart: known true with an empty text means the type has no
// default application, known false means xdg-mime gave no usable answer. openFile relies on this
// to decide whether to offer the chooser.
QString CFileBrowser::queryDefaultApplication(const QString &localPath, bool *known)
{
    QString application;
    *known = CDesktopLauncher::current()->run(QStringLiteral("xdg-mime"),
                                              {QStringLiteral("query"), QStringLiteral("default"),
                                               mimeTypeOf(localPath)},
                                              &application);
    return *known ? application : QString();
}

QString CFileBrowser::getAssociatedApplication(const CPath &path)
{
    const QString localPath = path.toString();
    if (path.isEmpty() || !QFileInfo::exists(localPath)) {
        ZQ_CRITICAL << "CFileBrowser::getAssociatedApplication" << "file does not exist:" << localPath;
        return QString();
    }
    // Both failures return an empty text; only the log tells a failed query from a missing
    // association.
    bool known = false;
    const QString application = queryDefaultApplication(localPath, &known);
    if (!known)
        ZQ_CRITICAL << "CFileBrowser::getAssociatedApplication" << "Unknown Error ...";
    else if (application.isEmpty())
        ZQ_CRITICAL << "CFileBrowser::getAssociatedApplication" << NoAssociationText;
    return application;
}

bool CFileBrowser::openFileElevated(const CPath &path, int showMode)
{
    Q_UNUSED(showMode)
    // Files of other members are never opened with raised rights.
    ZQ_CRITICAL << "CFileBrowser::openFileElevated" << "no elevated open on this system:" << path.toString();
    return false;
}

void CFileBrowser::setReadOnly(const CPath &path, const char *operation)
{
    const QString localPath = path.toString();
    // The present attributes are read first and the read-only bit is added to them, so the others
    // survive. If reading fails nothing is written, since the 0 here would stand in for the real
    // attributes.
    int attributes = 0;
    if (!CPlatformFileSystem::attributes(localPath, &attributes)
        || !CPlatformFileSystem::setAttributes(localPath, attributes | CPlatformFileSystem::AttributeReadOnly))
        ZQ_CRITICAL << operation << "failed to set file readonly:" << localPath;
}

// The final step of a launch, whose return value the public methods pass on. Every failure gives
// false, except a missing or incomplete association with O_ChooseApplication set, where the answer
// is that of the second attempt.
bool CFileBrowser::handleResult(int result, const CPath &path, bool readOnly, int showMode, int options)
{
    const char *const operation = "CFileBrowser::handleResult";
    switch (result) {
    case R_Success:
        return true;
    case R_OutOfResources:
        ZQ_CRITICAL << operation << "The operating system is out of memory or resources.";
        return false;
    case R_FileNotFound:
        ZQ_CRITICAL << operation << "The specified file was not found.";
        return false;
    case R_PathNotFound:
        ZQ_CRITICAL << operation << "The specified path was not found." << path.toString();
        return false;
    case R_AccessDenied:
        // No elevated retry: the option only asks for one where a system has it.
        ZQ_CRITICAL << operation << "The operating system denied access to the specified file.";
        return false;
    case R_NotEnoughMemory:
        ZQ_CRITICAL << operation << "There was not enough memory to complete the operation.";
        return false;
    case R_AssociationIncomplete:
    case R_NoAssociation:
        // Without the option this ends in false and logs nothing.
        if (!(options & O_ChooseApplication))
            return false;
        ZQ_CRITICAL << operation
                    << (result == R_NoAssociation ? NoAssociationText
                                                  : "The file name association is incomplete or invalid.");
        // The empty application name asks for a chooser. This cannot recurse without end: for a
        // file, that call comes back here only with R_Success or finishes in chooseAndStart.
        return openFileWithApplication(path, QString(), readOnly, showMode);
    case R_Cancelled:
        ZQ_CRITICAL << operation
                    << "The function prompted the user for additional information, but the user canceled the request.";
        return false;
    // R_Unknown lands here, which covers an openUrl or startDetached that failed without giving a
    // reason.
    default:
        ZQ_CRITICAL << operation << "Unknown error ...";
        return false;
    }
}
