/*
 * Describes one event and turns it, or a number of events, into translated text. TypeTable is the
 * hub: its rows tie a type to a group, a category, the fields of its single text and its summary,
 * and the lookups by type, group and category read them. getText() words one event from its own
 * fields, while getTypeText(), getGroupText() and getCategoryText() word counts at three levels of
 * detail. getGroupTypes() and getCategoryTypes() tell which types belong together. A type without
 * a row has no text and no category, so a new type needs its row first.
 */
#include "core/CNotificationEvent.h"

#include <QCoreApplication>
#include <QLocale>
#include <atomic>

#include "misc/CClock.h"
#include "misc/CDateTimeHelper.h"
#include "threading/logging/CLogStream.h"

namespace {

// Shared by all events and atomic, so that events created in different threads still get different
// numbers. fetch_add() returns the old value: the first event gets 0, the next 1.
std::atomic<qint32> s_NextSequenceNumber { 0 };

// Has to match the context written out in the QT_TRANSLATE_NOOP() entries below, because
// translate() looks a text up by context and source text; a text it does not find comes back
// untranslated.
const char *const Context = "CNotificationEvent";
// The disambiguation is part of the key translate() searches with, so its spelling has to agree
// with the translation files.
const char *const SpaceFolder = "SPACEFOLDER";
const char *const Other = "OTHER";

// The fields a type's single-event text uses, in the order %1, %2, %3.
enum Field { F_Space = 'S', F_File = 'F', F_User = 'U', F_Detail = 'D' };

// One row per event type. findType() returns the first match, so a second row for the same type
// would be ignored there but still be seen by the group and category lookups.
struct TypeInfo
{
    int type;
    // NEG_Undefined marks types that belong to no group; new files, new versions and comments are
    // summarised through their category instead.
    int group;
    int category;
    // One letter of Field per placeholder, in order: "USF" puts the user into %1, the Space into
    // %2 and the file into %3. The number of letters has to match the placeholders of the single
    // text, and fill() takes three at most. An empty string stands for a text without
    // placeholders.
    const char *fields;
    const char *single;
    const char *singleDisambiguation;
    const char *summary;
    const char *summaryDisambiguation;
    // False for texts without %n, such as the disk space warnings, which read the same for 1 or 20
    // events.
    bool summaryCounts;
};

using E = CNotificationEvent;

// clang-format off
const TypeInfo TypeTable[] = {
    { E::NET_NameConflict, E::NEG_Conflicts, E::NC_ConflictsAndErrors, "FS", QT_TRANSLATE_NOOP("CNotificationEvent", "Name conflict with '%1' in Space '%2'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n name conflict(s) between file(s)/folder(s)."), nullptr, true },
    { E::NET_VersionConflict, E::NEG_Conflicts, E::NC_ConflictsAndErrors, "FS", QT_TRANSLATE_NOOP("CNotificationEvent", "Version conflict with '%1' in Space '%2'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n version conflict(s)."), nullptr, true },
    { E::NET_InvalidPathName, E::NEG_Conflicts, E::NC_ConflictsAndErrors, "SF", QT_TRANSLATE_NOOP("CNotificationEvent", "Pathname invalid or too long in Space '%1': '%2'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n file(s)/folder(s) with invalid or too long name."), nullptr, true },
    { E::NET_FailedToDeleteDirectory, E::NEG_Errors, E::NC_ConflictsAndErrors, "F", QT_TRANSLATE_NOOP("CNotificationEvent", "Unable to remove directory: '%1'. It may contain a locked file."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "%n error(s) while trying to remove directories in your filesystem."), nullptr, true },
    { E::NET_ExportFailed, E::NEG_Errors, E::NC_ConflictsAndErrors, "FD", QT_TRANSLATE_NOOP("CNotificationEvent", "Unable to export '%1': %2"), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "%n export(s) failed."), nullptr, true },
    { E::NET_FileReplacedBySpecialFile, E::NEG_Errors, E::NC_ConflictsAndErrors, "FS", QT_TRANSLATE_NOOP("CNotificationEvent", "'%1' in Space '%2' was replaced by a link or a special file: it no longer syncs, its versions stay in the history."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n file(s) replaced by links or special files no longer sync."), nullptr, true },
    { E::NET_RunningOutOfDiskFreeSpace, E::NEG_Errors, E::NC_ConflictsAndErrors, "", QT_TRANSLATE_NOOP("CNotificationEvent", "You are running out of disk space"), Other, QT_TRANSLATE_NOOP("CNotificationEvent", "You are running out of disk space"), Other, false },
    { E::NET_NotEnoughDiskFreeSpace, E::NEG_Errors, E::NC_ConflictsAndErrors, "", QT_TRANSLATE_NOOP("CNotificationEvent", "Not enough disk free space on Korvalink data volume"), Other, QT_TRANSLATE_NOOP("CNotificationEvent", "Not enough disk free space on Korvalink data volume"), Other, false },
    { E::NET_DecryptError, E::NEG_Errors, E::NC_ConflictsAndErrors, "S", QT_TRANSLATE_NOOP("CNotificationEvent", "An error occurred while decrypting data from Space '%1'. Synchronization will continue but some changes may be lost."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n error(s) occurred while decrypting data. Synchronization will continue but some changes may be lost."), nullptr, true },
    { E::NET_SpaceScheduledForDelete, E::NEG_Errors, E::NC_ConflictsAndErrors, "S", QT_TRANSLATE_NOOP("CNotificationEvent", "Space '%1' has been scheduled for deletion on the Server. Deletion may take a few moments."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n Space(s) have been scheduled for deletion on the Server. Deletion may take a few moments."), SpaceFolder, true },
    { E::NET_InvitationSent, E::NEG_Invitations, E::NC_InvitationsAndMembers, "SU", QT_TRANSLATE_NOOP("CNotificationEvent", "Invitation for Space '%1' sent to '%2'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n invitation(s) sent."), nullptr, true },
    { E::NET_InvitationReceived, E::NEG_Invitations, E::NC_InvitationsAndMembers, "SU", QT_TRANSLATE_NOOP("CNotificationEvent", "Invitation to Space '%1' received from '%2'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n invitation(s) received."), nullptr, true },
    { E::NET_InvitationFailed, E::NEG_Invitations, E::NC_InvitationsAndMembers, "SUD", QT_TRANSLATE_NOOP("CNotificationEvent", "Invitation to Space '%1' for '%2' failed. %3"), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n invitation(s) failed."), nullptr, true },
    { E::NET_InvitationDeclined, E::NEG_Invitations, E::NC_InvitationsAndMembers, "SU", QT_TRANSLATE_NOOP("CNotificationEvent", "Invitation to Space '%1' declined by '%2'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n invitation(s) declined."), nullptr, true },
    { E::NET_MessageUnreadable, E::NEG_Errors, E::NC_ConflictsAndErrors, "D", QT_TRANSLATE_NOOP("CNotificationEvent", "A message from the Registration Server could not be read and was deleted: %1"), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "%n message(s) from the Registration Server could not be read and were deleted."), nullptr, true },
    { E::NET_MessageDropped, E::NEG_Errors, E::NC_ConflictsAndErrors, "U", QT_TRANSLATE_NOOP("CNotificationEvent", "A message to '%1' was refused by the Registration Server several times and has been dropped."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "%n message(s) refused by the Registration Server have been dropped."), nullptr, true },
    { E::NET_RegServerKeyRefused, E::NEG_Errors, E::NC_ConflictsAndErrors, "D", QT_TRANSLATE_NOOP("CNotificationEvent", "The key of Registration Server '%1' has changed and the new key could not be verified."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "The key of %n Registration Server(s) could not be verified."), nullptr, true },
    { E::NET_ServerAccessSent, E::NEG_ServerAccess, E::NC_InvitationsAndMembers, "U", QT_TRANSLATE_NOOP("CNotificationEvent", "New server access parameters sent to '%1'."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "New server access parameters sent to %n user(s)."), nullptr, true },
    { E::NET_ServerAccessReceived, E::NEG_ServerAccess, E::NC_InvitationsAndMembers, "DU", QT_TRANSLATE_NOOP("CNotificationEvent", "You have received access to a new server: '%1' from '%2'."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "You have received access to %n new server(s)."), nullptr, true },
    { E::NET_ServerAccessFailedToSend, E::NEG_ServerAccess, E::NC_InvitationsAndMembers, "U", QT_TRANSLATE_NOOP("CNotificationEvent", "Failed to send server access parameters to '%1'."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "Failed to send server access parameters to %n user(s)."), nullptr, true },
    { E::NET_ServerAccessRevoked, E::NEG_ServerAccess, E::NC_InvitationsAndMembers, "DU", QT_TRANSLATE_NOOP("CNotificationEvent", "Access to server: '%1' has been revoked by '%2'."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "Access to %n server(s) have been revoked."), nullptr, true },
    { E::NET_UserJoined, E::NEG_Members, E::NC_InvitationsAndMembers, "US", QT_TRANSLATE_NOOP("CNotificationEvent", "'%1' joined Space '%2'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n user(s) joined a Space."), SpaceFolder, true },
    { E::NET_UserLeft, E::NEG_Members, E::NC_InvitationsAndMembers, "US", QT_TRANSLATE_NOOP("CNotificationEvent", "'%1' left Space '%2'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n user(s) left a Space."), SpaceFolder, true },
    { E::NET_SelfLeft, E::NEG_Members, E::NC_InvitationsAndMembers, "S", QT_TRANSLATE_NOOP("CNotificationEvent", "You have left Space '%1'. The Space will be archived so that you can restore the data later."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "You have left %n Space(s). They will be archived so that you can restore the data later."), SpaceFolder, true },
    { E::NET_SelfKicked, E::NEG_Members, E::NC_InvitationsAndMembers, "SU", QT_TRANSLATE_NOOP("CNotificationEvent", "You are removed from Space '%1' by '%2'. The Space has been localy deleted."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "You have been removed from %n Space(s). The Space(s) have been localy deleted."), SpaceFolder, true },
    { E::NET_RegEmailChanged, E::NEG_Members, E::NC_InvitationsAndMembers, "D", QT_TRANSLATE_NOOP("CNotificationEvent", "Your registration email has been changed to '%1'."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "Your registration email has been changed."), nullptr, false },
    { E::NET_NewFileReceived, E::NEG_Undefined, E::NC_FilesAndVersions, "SF", QT_TRANSLATE_NOOP("CNotificationEvent", "New file received in Space '%1': '%2'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n new file(s) received."), nullptr, true },
    { E::NET_NewVersionReceived, E::NEG_Undefined, E::NC_FilesAndVersions, "USF", QT_TRANSLATE_NOOP("CNotificationEvent", "New version from '%1' received in Space '%2': '%3'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n new file version(s) received."), nullptr, true },
    { E::NET_CommentReceived, E::NEG_Undefined, E::NC_Comments, "USF", QT_TRANSLATE_NOOP("CNotificationEvent", "New comment from '%1' received in Space '%2' for '%3'."), SpaceFolder, QT_TRANSLATE_NOOP("CNotificationEvent", "%n new comment(s) received."), nullptr, true },
    { E::NET_NotificationEMailSent, E::NEG_NotificationEMail, E::NC_InvitationsAndMembers, "D", QT_TRANSLATE_NOOP("CNotificationEvent", "Notification email successfully sent to '%1'."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "%n new notification emails sent."), nullptr, true },
    { E::NET_NotificationEMailUserNotFound, E::NEG_NotificationEMail, E::NC_InvitationsAndMembers, "D", QT_TRANSLATE_NOOP("CNotificationEvent", "Notification email could not be sent to '%1'."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "%n new notification emails failed to sent because of unknown users."), nullptr, true },
    { E::NET_NotificationEMailTooMany, E::NEG_NotificationEMail, E::NC_InvitationsAndMembers, "D", QT_TRANSLATE_NOOP("CNotificationEvent", "Notification email could not be sent to '%1', your daily email quota has been exceeded."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "%n new notification emails failed to sent because your daily email quota has been exceeded."), nullptr, true },
    { E::NET_NotificationEMailGeneralError, E::NEG_NotificationEMail, E::NC_InvitationsAndMembers, "D", QT_TRANSLATE_NOOP("CNotificationEvent", "An error occurred when sending notification email to '%1'."), nullptr, QT_TRANSLATE_NOOP("CNotificationEvent", "%n new notification emails failed to sent."), nullptr, true },
};

struct GroupInfo { int group; const char *text; };
const GroupInfo GroupTable[] = {
    { E::NEG_Conflicts, QT_TRANSLATE_NOOP("CNotificationEvent", "%n conflict(s) between file(s)/folder(s) or versions occurred.") },
    { E::NEG_Errors, QT_TRANSLATE_NOOP("CNotificationEvent", "%n error(s) occured.") },
    { E::NEG_Invitations, QT_TRANSLATE_NOOP("CNotificationEvent", "%n invitation action(s) occured.") },
    { E::NEG_ServerAccess, QT_TRANSLATE_NOOP("CNotificationEvent", "%n issues/events concerning your server access occured. ") },
    { E::NEG_Members, QT_TRANSLATE_NOOP("CNotificationEvent", "%n user action(s) occured.") },
    { E::NEG_NotificationEMail, QT_TRANSLATE_NOOP("CNotificationEvent", "%n notification email event(s) occured.") },
};

struct CategoryInfo { int category; const char *text; };
// NC_Comments has no row, since getCategoryText() answers it with the text of its one type.
const CategoryInfo CategoryTable[] = {
    { E::NC_ConflictsAndErrors, QT_TRANSLATE_NOOP("CNotificationEvent", "%n conflict(s)/error(s) occured.") },
    { E::NC_InvitationsAndMembers, QT_TRANSLATE_NOOP("CNotificationEvent", "%n invitation/user action(s) occured.") },
    { E::NC_FilesAndVersions, QT_TRANSLATE_NOOP("CNotificationEvent", "%n new file(s)/version(s) received.") },
};
// clang-format on

const TypeInfo *findType(int type)
{
    for (const TypeInfo &info : TypeTable) {
        if (info.type == type)
            return &info;
    }
    return nullptr;
}

// All placeholders in one pass: a name from another member that holds "%1"
// is text, never a placeholder for the next field.
QString fill(const QString &text, const QStringList &values)
{
    // The arg() calls with several values fill all places at once. For a file named "a%2b" in
    // Space "Docs" the name stays "a%2b"; chained single calls would turn it into "aDocsb".
    switch (values.size()) {
    case 0: return text;
    case 1: return text.arg(values.at(0));
    case 2: return text.arg(values.at(0), values.at(1));
    default: return text.arg(values.at(0), values.at(1), values.at(2));
    }
}

// Passes the text through after asserting that there is one. An empty text means a type, group or
// category without an entry in the tables above; where the assertion does not stop the program,
// the caller gets the empty string.
QString checked(const QString &res)
{
    ZQ_ASSERT(!res.isEmpty());
    return res;
}

} // namespace

// Number and time are taken at creation, so an event that waits before it is added still shows
// when it came about.
CNotificationEvent::CNotificationEvent(NotificationEventType type)
    : m_SequenceNumber(s_NextSequenceNumber.fetch_add(1))
    , m_Type(type)
    , m_TimeStamp(CClock::currentDateTime())
{
}

CNotificationEvent::~CNotificationEvent() = default;

// The time stamp and the mailed mark take no part, because the cache changes both on events it
// holds and removeEvents() must still match them with older copies in a snapshot. The sequence
// number does take part, so two events created separately differ even with the same names;
// CNotificationCache::addEvent() compares the fields itself to spot such repeats.
bool CNotificationEvent::operator==(const CNotificationEvent &other) const
{
    return m_SequenceNumber == other.m_SequenceNumber && m_Type == other.m_Type && m_SpaceName == other.m_SpaceName
        && m_FilePath == other.m_FilePath && m_UserName == other.m_UserName && m_Detail == other.m_Detail;
}

// Works from the row of the type: translate first, then collect the fields the row names, then
// fill them in. List entries use the text without the time, the digest mail uses it with the time.
QString CNotificationEvent::getText(bool withTime) const
{
    const TypeInfo *info = findType(m_Type);
    QString res;
    if (info) {
        // Translated with the placeholders still in it, so that a translation may put them in
        // another order.
        res = QCoreApplication::translate(Context, info->single, info->singleDisambiguation);
        QStringList values;
        for (const char *field = info->fields; *field; ++field) {
            switch (*field) {
            case F_Space: values << m_SpaceName; break;
            case F_File: values << m_FilePath; break;
            case F_User: values << m_UserName; break;
            default: values << m_Detail; break;
            }
        }
        res = fill(res, values);
    }
    if (checked(res).isEmpty() || !withTime)
        return res;
    const QLocale locale = QLocale::system();
    // An event of the current day shows the time alone, one of another day shows date and time.
    // Both drop the seconds.
    const bool today = m_TimeStamp.date() == CClock::currentDateTime().date();
    const QString format = CDateTimeHelper::removeSeconds(today ? locale.timeFormat(QLocale::ShortFormat)
                                                                : locale.dateTimeFormat(QLocale::ShortFormat));
    // The text is appended after arg() has run, so a name in it that holds "%1" is left as it is.
    return QStringLiteral("%1 ").arg(locale.toString(m_TimeStamp, format)) + res;
}

// Words a number of events of one type. A count of 3 for NET_InvitationSent reads "3 invitation(s)
// sent." when untranslated.
QString CNotificationEvent::getTypeText(int type, int count)
{
    const TypeInfo *info = findType(type);
    QString res;
    // The value -1 is translate()'s default for its number argument and means no number, so %n is
    // not replaced and no plural form is chosen.
    if (info)
        res = QCoreApplication::translate(Context, info->summary, info->summaryDisambiguation,
                                          info->summaryCounts ? count : -1);
    return checked(res);
}

// Words a number of events across the types of a group, for example "4 error(s) occured." for
// NEG_Errors and 4.
QString CNotificationEvent::getGroupText(int group, int count)
{
    QString res;
    for (const GroupInfo &info : GroupTable) {
        if (info.group == group)
            res = QCoreApplication::translate(Context, info.text, nullptr, count);
    }
    return checked(res);
}

QString CNotificationEvent::getCategoryText(int category, int count)
{
    // The comments category consists of one type, so both share one text, and the center finds it
    // under the type's set.
    if (category == NC_Comments)
        return getTypeText(NET_CommentReceived, count);
    QString res;
    for (const CategoryInfo &info : CategoryTable) {
        if (info.category == category)
            res = QCoreApplication::translate(Context, info.text, nullptr, count);
    }
    return checked(res);
}

// A type without a row gives NC_None, which the center's isShown() handles apart from its mask
// test.
CNotificationEvent::NotificationCategory CNotificationEvent::getCategory(int type)
{
    const TypeInfo *info = findType(type);
    return info ? static_cast<NotificationCategory>(info->category) : NC_None;
}

// Collects the types of a group from TypeTable, for example three for NEG_Conflicts:
// NET_NameConflict, NET_VersionConflict and NET_InvalidPathName. The center uses such sets both as
// parts of a summary level and as keys to their texts, so moving a type to another group changes
// both at once.
QSet<int> CNotificationEvent::getGroupTypes(int group)
{
    QSet<int> res;
    // NEG_Undefined is shared by unrelated types; matching on it would lump new files and comments
    // into one group.
    if (group != NEG_Undefined) {
        for (const TypeInfo &info : TypeTable) {
            if (info.group == group)
                res.insert(info.type);
        }
    }
    ZQ_ASSERT(!res.isEmpty());
    return res;
}

// Compares for equality, not by bits, so a mask of several categories finds nothing.
// NC_FilesAndVersions gives NET_NewFileReceived and NET_NewVersionReceived, NC_Comments just
// NET_CommentReceived.
QSet<int> CNotificationEvent::getCategoryTypes(int category)
{
    QSet<int> res;
    // A new category has to be added to this test as well, or its rows are ignored and the set
    // stays empty.
    if (category == NC_ConflictsAndErrors || category == NC_InvitationsAndMembers || category == NC_FilesAndVersions
        || category == NC_Comments) {
        for (const TypeInfo &info : TypeTable) {
            if (info.category == category)
                res.insert(info.type);
        }
    }
    ZQ_ASSERT(!res.isEmpty());
    return res;
}
