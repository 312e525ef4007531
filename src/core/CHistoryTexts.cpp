// What the history shows of an event: its kind, subject, user, start time
// and details, and the display texts of kinds and states.

#include "core/CHistory.h"

#include <QCoreApplication>
#include <QDomDocument>

#include "core/ICoreRegServer.h"
#include "db/CDBGlobal.h"
#include "events/CEvent.h"

namespace {

// Has to equal the context given in the QT_TRANSLATE_NOOP marks; under another one the lookup
// finds nothing and the English source text is shown.
const char *const s_Context = "CHistory";

// Index: the kind (0 to 23).
const char *const s_EventTexts[] = {
    QT_TRANSLATE_NOOP("CHistory", "Unknown"),
    QT_TRANSLATE_NOOP("CHistory", "Error"),
    QT_TRANSLATE_NOOP("CHistory", "Create File"),
    QT_TRANSLATE_NOOP("CHistory", "New Version"),
    QT_TRANSLATE_NOOP("CHistory", "User Joined"),
    QT_TRANSLATE_NOOP("CHistory", "User Removed"),
    QT_TRANSLATE_NOOP("CHistory", "User Removed by Email"),
    QT_TRANSLATE_NOOP("CHistory", "User Left"),
    QT_TRANSLATE_NOOP("CHistory", "User Invited"),
    QT_TRANSLATE_NOOP("CHistory", "User Invited by Email"),
    QT_TRANSLATE_NOOP("CHistory", "User Invited Self"),
    QT_TRANSLATE_NOOP("CHistory", "Rename Directory"),
    QT_TRANSLATE_NOOP("CHistory", "Move Directory"),
    QT_TRANSLATE_NOOP("CHistory", "Deleted Directory"),
    QT_TRANSLATE_NOOP("CHistory", "Restored Directory"),
    QT_TRANSLATE_NOOP("CHistory", "Rename File"),
    QT_TRANSLATE_NOOP("CHistory", "Move File"),
    QT_TRANSLATE_NOOP("CHistory", "Deleted File"),
    QT_TRANSLATE_NOOP("CHistory", "Restored File"),
    QT_TRANSLATE_NOOP("CHistory", "Deleted File Version"),
    QT_TRANSLATE_NOOP("CHistory", "Deleted Directory"),
    QT_TRANSLATE_NOOP("CHistory", "Set Current File Version"),
    QT_TRANSLATE_NOOP("CHistory", "Created Directory"),
    QT_TRANSLATE_NOOP("CHistory", "Set File Data"),
};

// The state texts that depend on the kind: archiving (120, 125), sent
// (140, 150), received (500) and applied (520).
struct KindTexts
{
    // Rows are found by comparing this value, not by position, so their order is free: 20 stands
    // right after 13.
    int m_Kind;
    // Indexed by the column of kindText(), 0 to 3, in the order named above.
    const char *m_Texts[4];
};

// Covers the kinds 11 to 23. The lower ones have no row and get s_VersionTexts instead. Kinds 13
// and 20 carry the same texts, so their states read alike in the view.
const KindTexts s_KindTexts[] = {
    { 11, { QT_TRANSLATE_NOOP("CHistory", "Renaming Directory"), QT_TRANSLATE_NOOP("CHistory", "Rename Directory Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Rename Directory"), QT_TRANSLATE_NOOP("CHistory", "Directory Renamed") } },
    { 12, { QT_TRANSLATE_NOOP("CHistory", "Moving Directory"), QT_TRANSLATE_NOOP("CHistory", "Move Directory Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Move Directory"), QT_TRANSLATE_NOOP("CHistory", "Directory Moved") } },
    { 13, { QT_TRANSLATE_NOOP("CHistory", "Deleting Directory"), QT_TRANSLATE_NOOP("CHistory", "Delete Directory Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Delete Directory"), QT_TRANSLATE_NOOP("CHistory", "Directory Deleted") } },
    { 20, { QT_TRANSLATE_NOOP("CHistory", "Deleting Directory"), QT_TRANSLATE_NOOP("CHistory", "Delete Directory Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Delete Directory"), QT_TRANSLATE_NOOP("CHistory", "Directory Deleted") } },
    { 14, { QT_TRANSLATE_NOOP("CHistory", "Restoring Directory"), QT_TRANSLATE_NOOP("CHistory", "Restore Directory Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Restore Directory"), QT_TRANSLATE_NOOP("CHistory", "Directory Restored") } },
    { 15, { QT_TRANSLATE_NOOP("CHistory", "Renaming File"), QT_TRANSLATE_NOOP("CHistory", "Rename File Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Rename File"), QT_TRANSLATE_NOOP("CHistory", "File Renamed") } },
    { 16, { QT_TRANSLATE_NOOP("CHistory", "Moving File"), QT_TRANSLATE_NOOP("CHistory", "Move File Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Move File"), QT_TRANSLATE_NOOP("CHistory", "File Moved") } },
    { 17, { QT_TRANSLATE_NOOP("CHistory", "Deleting File"), QT_TRANSLATE_NOOP("CHistory", "Delete File Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Delete File"), QT_TRANSLATE_NOOP("CHistory", "File Deleted") } },
    { 18, { QT_TRANSLATE_NOOP("CHistory", "Restoring File"), QT_TRANSLATE_NOOP("CHistory", "Restore File Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Restore File"), QT_TRANSLATE_NOOP("CHistory", "File Restored") } },
    { 19, { QT_TRANSLATE_NOOP("CHistory", "Deleting File Version"), QT_TRANSLATE_NOOP("CHistory", "Delete File Version Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Delete File Version"), QT_TRANSLATE_NOOP("CHistory", "File Version Deleted") } },
    { 21, { QT_TRANSLATE_NOOP("CHistory", "Setting Current File Version"), QT_TRANSLATE_NOOP("CHistory", "Set Current File Version Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Set Current File Version"), QT_TRANSLATE_NOOP("CHistory", "Current File Version Set") } },
    { 22, { QT_TRANSLATE_NOOP("CHistory", "Creating Directory"), QT_TRANSLATE_NOOP("CHistory", "Create Directory Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Create Directory"), QT_TRANSLATE_NOOP("CHistory", "Directory Created") } },
    { 23, { QT_TRANSLATE_NOOP("CHistory", "Setting File Data"), QT_TRANSLATE_NOOP("CHistory", "Set File Data Sent"),
            QT_TRANSLATE_NOOP("CHistory", "Received Set File Data"), QT_TRANSLATE_NOOP("CHistory", "File Data Set") } },
};

// The fallback row of kindText(). Its kind of 0 is a filler that is not compared with anything.
const KindTexts s_VersionTexts = { 0,
                                   { QT_TRANSLATE_NOOP("CHistory", "Created New Version"),
                                     QT_TRANSLATE_NOOP("CHistory", "New Version Uploaded"),
                                     QT_TRANSLATE_NOOP("CHistory", "New Version Received"),
                                     QT_TRANSLATE_NOOP("CHistory", "New Version Added") } };

// The tables hold only marked source texts; the translation is looked up here at each call, so a
// translator installed later takes effect with the next text.
QString translated(const char *text)
{
    return QCoreApplication::translate(s_Context, text);
}

// Searches the rows for the kind and falls back to the version texts. The column must be 0 to 3.
// For example, (16, 2) gives "Received Move File", while (3, 2) matches no row and gives "New
// Version Received".
QString kindText(int kind, int column)
{
    for (const KindTexts &texts : s_KindTexts) {
        if (texts.m_Kind == kind)
            return translated(texts.m_Texts[column]);
    }
    return translated(s_VersionTexts.m_Texts[column]);
}

// Empty without a registration server. In the invite case of describeEvent() an empty name can't
// match, because the invited user is known to be non-empty there, so no invitation then counts as
// a self-invitation.
QString loggedInUserName()
{
    ICoreRegServer *regServer = ICoreRegServer::current();
    return regServer ? regServer->getUserName() : QString();
}

double timeStampOf(const QDateTime &dateTime)
{
    return CDBGlobal::dateTimeToDouble(dateTime);
}

const QChar s_Arrow(0x2794);

// Builds "old, arrow, new". With keepWhenUnchanged, equal texts give a null string instead, the
// value that CHistoryRecord::updateStatus() takes as "keep the stored subject".
QString moveSubject(const QString &oldText, const QString &newText, bool keepWhenUnchanged)
{
    if (keepWhenUnchanged && oldText == newText)
        return QString();
    // One arg() call with all three texts replaces the markers in a single pass. Chained calls
    // would also replace a "%2" or "%3" that happens to be part of a file name.
    return QStringLiteral("%1 %2 %3").arg(oldText, QString(s_Arrow), newText);
}

} // namespace

QString CHistory::eventText(int kind, const QString &details)
{
    // Guards the table index below. H_E_COUNT must not exceed the number of entries in
    // s_EventTexts, so a new kind needs a text there as well.
    if (kind < History::H_E_UNKNOWN || kind >= History::H_E_COUNT)
        return QString();
    QString text = translated(s_EventTexts[kind]);
    // These are the kinds for which describeEvent() stores a VersionNo. A stored 7 turns "New
    // Version" into "New Version (7)"; without the element, or with an empty one, the text stays
    // bare.
    if (kind == History::H_E_NEW_VERSION || kind == History::H_E_DELETE_FILE_VERSION
        || kind == History::H_E_SET_CURRENT_FILE_VERSION) {
        const QString versionNo = getDetail(details, QStringLiteral("VersionNo"), QString());
        if (!versionNo.isEmpty())
            text += QStringLiteral(" (%1)").arg(versionNo);
    }
    return text;
}

// The kind matters only for the states that go through kindText(). A completed receipt, for
// example, reads "File Deleted" for kind 17 but "New Version Added" for kind 2, which has no row
// of its own.
QString CHistory::statusText(int status, int kind)
{
    switch (status) {
    case History::H_S_UNKNOWN: return tr("Unknown");
    case History::H_S_NEW: return tr("Changed Locally");
    case History::H_S_DELAYED: return tr("Delayed");
    case History::H_S_OUTGOING:
    // Both outgoing states share column 0, so the view doesn't tell a delayed one from the other.
    case History::H_S_OUTGOING_DELAYED: return kindText(kind, 0);
    case History::H_S_UPLOADED: return tr("Upload Complete");
    case History::H_S_SENT:
    case History::H_S_UPLOAD_COMPLETE: return kindText(kind, 1);
    case History::H_S_SENT_DELAYED: return tr("Upload Delayed");
    case History::H_S_UPLOAD_ERROR: return tr("Re-download Failed");
    case History::H_S_UPLOAD_FAILED: return tr("Upload Failed");
    case History::H_S_SENDING:
    case History::H_S_EVENT_OUT: return tr("Sending Event");
    case History::H_S_EVENT_SENT:
    case History::H_S_EVENT_COMPLETE: return tr("Event Sent");
    case History::H_S_EVENT_FAILED: return tr("Sending Event Failed");
    case History::H_S_RECEIVED: return kindText(kind, 2);
    case History::H_S_RECEIVED_ERROR:
    case History::H_S_RECEIVED_FAILED: return tr("New Version Download Failed");
    case History::H_S_RECEIVED_COMPLETE: return kindText(kind, 3);
    case History::H_S_EVENT_RECEIVED: return tr("Received Event");
    case History::H_S_EVENT_PROCESSED: return tr("Event Processed");
    case History::H_S_DOWNLOAD_IN_PROGRESS: return tr("Download in Progress");
    case History::H_S_DOWNLOAD_SCHEDULED: return tr("Download Scheduled");
    case History::H_S_UPLOAD_IN_PROGRESS: return tr("Upload in Progress");
    case History::H_S_UPLOAD_SCHEDULED: return tr("Upload Scheduled");
    // A status not listed gives a null text; "Unknown" is kept for H_S_UNKNOWN itself.
    default: return QString();
    }
}

// Joins folder and name for display, with "..." for a missing part: "/docs" and "a.txt" give
// "/docs/a.txt", an empty path gives ".../a.txt". The result is a text for the user and, because
// of these placeholders, can't serve as a real path.
QString CHistory::makeSubjectPath(const QString &path, const QString &name, bool isDirectory,
                                  const QByteArray &fallbackID)
{
    // The ID stands in only when both parts are missing; one known part is enough to build a path.
    // With no ID either, the result is ".../...".
    if (path.isEmpty() && name.isEmpty() && !fallbackID.isEmpty())
        return QString::fromLatin1(fallbackID);
    const QString folder = path.isEmpty() ? QStringLiteral("...") : path;
    QString text = folder;
    // A folder that already ends in a slash, such as the root "/", must not get a second one.
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    text += name.isEmpty() ? QStringLiteral("...") : name;
    // The trailing slash is what tells a directory from a file in the subject: "/docs" and "new"
    // give "/docs/new/".
    if (isDirectory && !text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text;
}

// Sets one named value in the details, which are XML with one child element per key below the
// root. The other elements are kept, and the changed one moves to the end. The key becomes an
// element name, so it has to be valid as one; the value may hold any characters that XML allows in
// text, since the text node escapes markup.
void CHistory::setDetail(QString &details, const QString &key, const QString &value)
{
    QDomDocument document;
    QDomElement root;
    if (document.setContent(details)) {
        root = document.documentElement();
    } else {
        // Plain text (a transfer's error) is kept as the "Error" element.
        document = QDomDocument();
        root = document.createElement(QStringLiteral("Details"));
        document.appendChild(root);
        // Empty details also fail to parse, but leave no "Error" element behind. With a text such
        // as "disk full", getDetail() returns the same "Error" before and after this conversion.
        if (!details.isEmpty()) {
            QDomElement error = document.createElement(QStringLiteral("Error"));
            error.appendChild(document.createTextNode(details));
            root.appendChild(error);
        }
    }
    // getDetail() reads the first element of the name, so an old one left in place would hide the
    // new value appended below.
    const QDomElement old = root.firstChildElement(key);
    if (!old.isNull())
        root.removeChild(old);
    QDomElement element = document.createElement(key);
    element.appendChild(document.createTextNode(value));
    root.appendChild(element);
    // From here on the details parse as XML, so the next call takes the first branch and adds to
    // the same root.
    details = document.toString(1);
}

// Reads what setDetail() stored. Details that don't parse count as a bare error text: they answer
// the key "Error" and give the default for other keys.
QString CHistory::getDetail(const QString &details, const QString &key, const QString &defaultValue)
{
    QDomDocument document;
    if (!document.setContent(details))
        return key == QLatin1String("Error") && !details.isEmpty() ? details : defaultValue;
    // Looks at direct children of the root only; the name of the root itself is not checked.
    const QDomElement element = document.documentElement().firstChildElement(key);
    // An element that is present but empty gives an empty text, not the default.
    return element.isNull() ? defaultValue : element.text();
}

// Derives the fields of a history record from an event. The user name is set for every event, but
// an event type without a case leaves kind, subject, details and start time as passed in, so the
// caller must initialise them. Details are added to, not replaced. The old path and name are used
// for file moves only.
void CHistory::describeEvent(CEvent &event, bool keepWhenUnchanged, const QString &oldPath, const QString &oldName,
                             int &kind, QString &subject, QString &details, QString &userName, double &startTime)
{
    userName = event.header.getUserName();
    // The start time of most cases; new file versions and deleted versions use a time of their own
    // from the event.
    const double timeStamp = timeStampOf(event.getTimeStamp());
    // A number of 0 means that the event has none; the details then stay untouched and eventText()
    // shows no number.
    auto versionNo = [&] {
        const uint number = event.getUInt(CEvent::AK_VersionNo);
        if (number != 0)
            setDetail(details, QStringLiteral("VersionNo"), QString::number(number));
    };
    // Read here for both move cases, where the pair decides between trashing, restoring and a
    // plain move.
    const bool sourceTrashed = event.getBool(CEvent::AK_SourceTrashed);
    const bool targetTrashed = event.getBool(CEvent::AK_TargetTrashed);

    switch (event.getEventType()) {
    case CEvent::ET_JoinSpace:
        kind = History::H_E_USER_JOINED;
        subject = event.getString(CEvent::AK_UserName);
        startTime = timeStamp;
        break;
    // The user who leaves is the one named in the header, so the header supplies the subject too.
    case CEvent::ET_LeaveSpace:
        kind = History::H_E_USER_LEFT;
        subject = event.header.getUserName();
        startTime = timeStamp;
        break;
    case CEvent::ET_KickUser: {
        const QString user = event.getString(CEvent::AK_UserName);
        // Without a user name the removed person is known by e-mail address only, which changes
        // both the kind and the subject.
        kind = user.isEmpty() ? History::H_E_USER_REMOVED_BY_EMAIL : History::H_E_USER_REMOVED;
        subject = user.isEmpty() ? event.getString(CEvent::AK_RegistrationEmail) : user;
        startTime = timeStamp;
        break;
    }
    case CEvent::ET_InviteUser: {
        const QString user = event.getString(CEvent::AK_UserName);
        // A self-invitation needs the creator, the invited user and the logged-in user to be the
        // same. Logged in as u1, an invitation of u1 by u1 is one; for u2 the same event is an
        // ordinary invitation.
        const QString creator = event.header.getUserName();
        if (user.isEmpty())
            kind = History::H_E_USER_INVITED_BY_EMAIL;
        else if (creator == loggedInUserName() && creator == user)
            kind = History::H_E_USER_INVITED_SELF;
        else
            kind = History::H_E_USER_INVITED;
        subject = user.isEmpty() ? event.getString(CEvent::AK_RegistrationEmail) : user;
        startTime = timeStamp;
        break;
    }
    case CEvent::ET_NewFileVersion:
    case CEvent::ET_CreateFileVersion:
        kind = event.getEventType() == CEvent::ET_NewFileVersion ? History::H_E_NEW_VERSION : History::H_E_CREATE_FILE;
        subject = makeSubjectPath(event.getString(CEvent::AK_FilePath), event.getString(CEvent::AK_FileName), false);
        // The creation time of the file, not the time of the event.
        startTime = timeStampOf(event.getDateTime(CEvent::AK_FileCreateTime));
        // A created file gets no number, in line with eventText(), which doesn't look for one for
        // that kind.
        if (kind == History::H_E_NEW_VERSION)
            versionNo();
        break;
    case CEvent::ET_MoveFile: {
        // Shown in place of the path when neither folder nor name is known.
        const QByteArray fallback = event.getByteArray(CEvent::AK_FileGlobalID);
        // The caller's old place wins over the one in the event. Path and name are chosen
        // separately, so one may come from each source.
        const QString path = oldPath.isEmpty() ? event.getString(CEvent::AK_LocalPath) : oldPath;
        const QString name = oldName.isEmpty() ? event.getString(CEvent::AK_LocalName) : oldName;
        const QString oldText = makeSubjectPath(path, name, false, fallback);
        const QString newPath = event.getString(CEvent::AK_FileNewPath);
        const QString newName = event.getString(CEvent::AK_FileNewName);
        QString newText;
        // No new path means a rename within the folder. From "/a/x.txt", a new name "y.txt" gives
        // "/a/y.txt", while a new path "/b" gives "/b/x.txt".
        if (newPath.isEmpty()) {
            kind = History::H_E_RENAME_FILE;
            // With no new name either, both texts are equal, which is the case keepWhenUnchanged
            // turns into a null subject.
            newText = newName.isEmpty() ? oldText : makeSubjectPath(path, newName, false, fallback);
        } else {
            kind = History::H_E_MOVE_FILE;
            newText = makeSubjectPath(newPath, name, false, fallback);
        }
        // Crossing the trash boundary overrides the kind chosen above, and the subject is one path
        // without an arrow: the target for a restore, the former place for a trashed file. When
        // both flags are equal, it remains a rename or move.
        if (sourceTrashed && !targetTrashed) {
            kind = History::H_E_RESTORE_FILE;
            subject = newText;
        } else if (!sourceTrashed && targetTrashed) {
            kind = History::H_E_TRASH_FILE;
            subject = oldText;
        } else {
            subject = moveSubject(oldText, newText, keepWhenUnchanged);
        }
        startTime = timeStamp;
        break;
    }
    case CEvent::ET_DeleteFileVersion:
        kind = History::H_E_DELETE_FILE_VERSION;
        // The fallback is the ID of the version here, not that of the file.
        subject = makeSubjectPath(event.getString(CEvent::AK_LocalPath), event.getString(CEvent::AK_LocalName), false,
                                  event.getByteArray(CEvent::AK_VersionGlobalID));
        // The time the version was deleted, as the event carries it.
        startTime = timeStampOf(event.getDateTime(CEvent::AK_VersionDeleteTime));
        versionNo();
        break;
    case CEvent::ET_SetCurrentFileVersion: {
        kind = History::H_E_SET_CURRENT_FILE_VERSION;
        subject = makeSubjectPath(event.getString(CEvent::AK_LocalPath), event.getString(CEvent::AK_LocalName), false,
                                  event.getByteArray(CEvent::AK_VersionGlobalID));
        startTime = timeStamp;
        versionNo();
        // The numbers go into one element as a list, such as "3, 5"; without conflicts no element
        // is written.
        const QList<uint> conflicted = event.getConflictedVersionNos();
        if (!conflicted.isEmpty()) {
            QStringList numbers;
            for (uint number : conflicted)
                numbers << QString::number(number);
            setDetail(details, QStringLiteral("ConflictedVersionNos"), numbers.join(QStringLiteral(", ")));
        }
        break;
    }
    case CEvent::ET_SetFileData:
        kind = History::H_E_SET_FILE_DATA;
        // Here the file's own ID is the fallback, as for a file move.
        subject = makeSubjectPath(event.getString(CEvent::AK_LocalPath), event.getString(CEvent::AK_LocalName), false,
                                  event.getByteArray(CEvent::AK_FileGlobalID));
        startTime = timeStamp;
        break;
    case CEvent::ET_CreateDirectory:
        kind = History::H_E_CREATE_DIRECTORY;
        // No ID is passed for directories, so one without path and name shows as ".../.../".
        subject = makeSubjectPath(event.getString(CEvent::AK_FilePath), event.getString(CEvent::AK_FileName), true);
        startTime = timeStamp;
        break;
    case CEvent::ET_MoveDirectory: {
        // The old place comes from the event itself; the caller's oldPath and oldName play no part
        // for directories.
        const QString path = event.getString(CEvent::AK_FilePath);
        const QString name = event.getString(CEvent::AK_FileName);
        const QString newPath = event.getString(CEvent::AK_FileNewPath);
        const QString oldText = makeSubjectPath(path, name, true);
        QString newText;
        // As for files, an empty new path means a rename: "/a/d/" with the new name "e" becomes
        // "/a/e/", and with a new path "/b" it becomes "/b/d/".
        if (newPath.isEmpty()) {
            kind = History::H_E_RENAME_DIRECTORY;
            newText = makeSubjectPath(path, event.getString(CEvent::AK_FileNewName), true);
        } else {
            kind = History::H_E_MOVE_DIRECTORY;
            newText = makeSubjectPath(newPath, name, true);
        }
        // Has to follow the choice above, since it replaces the rename or move kind when just one
        // side is in the trash.
        if (sourceTrashed && !targetTrashed) {
            kind = History::H_E_RESTORE_DIRECTORY;
            subject = oldText;
        } else if (!sourceTrashed && targetTrashed) {
            kind = History::H_E_TRASH_DIRECTORY;
            subject = oldText;
        } else {
            subject = moveSubject(oldText, newText, keepWhenUnchanged);
        }
        startTime = timeStamp;
        break;
    }
    case CEvent::ET_DeleteDirectory:
        kind = History::H_E_DELETE_DIRECTORY;
        subject = makeSubjectPath(event.getString(CEvent::AK_FilePath), event.getString(CEvent::AK_FileName), true);
        startTime = timeStamp;
        break;
    // The outputs other than the user name keep the caller's values.
    default:
        break;
    }
}
