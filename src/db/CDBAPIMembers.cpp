// Who takes part in the Spaces of a registration: invitations, the address
// book, members and their devices, and the meta values of Spaces and members.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "threading/logging/CLogStream.h"

namespace {

// Marks a status that has no time of its own. It is no column to write to, so insertUser,
// insertDevice and writeStatusTime test for it before they fill in %1.
const QString UnknownTimeColumn = QStringLiteral("UnknownState");

// User names and e-mail addresses: the empty text is stored as NULL, so that
// several entries without a name do not collide in the unique key.
QVariant nullIfEmpty(const QString &text)
{
    // A null QString counts as empty too, so both end up as a NULL of string type.
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}

// A status without a time column is refused before any statement is built.
bool hasTimeColumn(const QString &column, int status)
{
    if (column != UnknownTimeColumn)
        return true;
    ZQ_ERROR << "no time column for status" << status << "- nothing written";
    return false;
}

} // namespace

// Serves the inserts that hand the ID of the new row back to their caller. setSpaceMeta returns no
// ID and uses run instead.
bool CDBAPI::insertWithID(const QString &statement, const QVariantList &values, quint32 &newID)
{
    CDBQuery query = prepare(statement, values);
    return insertRow(query, &newID);
}

// ---- tbl_invitation -----------------------------------------------------------

CDBQuery CDBAPI::getInvitations(quint32 registrationID)
{
    return select(QStringLiteral("SELECT * FROM tbl_invitation WHERE RegistrationID = ? ORDER BY ID ASC"),
                  { uintValue(registrationID) });
}

bool CDBAPI::insertInvitation(quint32 replacedID, quint32 registrationID, quint32 serverMessageID,
                              const QString &messageText, quint32 &newID)
{
    // Cleared first, so that each early return below leaves 0 and not an ID from an earlier call.
    newID = 0;
    // Removing the old invitation and adding its replacement belong to one transaction. If either
    // step fails, the method returns before the commit, so the removal is not committed without
    // the new row.
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    // A replacedID of 0 means that there is nothing to replace, and the insert follows directly.
    if (replacedID > 0 && !deleteInvitation(replacedID))
        return false;
    // The ID stays in a local variable until the commit has succeeded, so newID is not set for a
    // row that was not committed.
    quint32 id = 0;
    if (!insertWithID(QStringLiteral("INSERT INTO tbl_invitation (RegistrationID, ServerMessageID, MessageText) "
                                     "VALUES (?, ?, ?)"),
                      { uintValue(registrationID), uintValue(serverMessageID), messageText }, id))
        return false;
    if (!guard.commit())
        return false;
    newID = id;
    return true;
}

bool CDBAPI::deleteInvitation(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_invitation"), QStringLiteral("ID"), id);
}

QDateTime CDBAPI::getMemberAdmissionTime(quint32 userID)
{
    CDBQuery row = select(QStringLiteral("SELECT InviteTime, JoinTime FROM tbl_user WHERE ID = ?"), { uintValue(userID) });
    // A failed query and an unknown user both give a null QDateTime; the caller cannot tell them
    // apart.
    if (!row.isActive() || !row.next())
        return QDateTime();
    // The later of the two times counts. Invited at 100 and joined at 250 gives 250; a new
    // invitation at 400 then gives 400, because setUserStatus writes InviteTime and leaves
    // JoinTime alone.
    const double latest = qMax(row.getDouble(QStringLiteral("InviteTime")), row.getDouble(QStringLiteral("JoinTime")));
    return CDBGlobal::doubleToDateTime(latest, true);
}

bool CDBAPI::updateInvitationText(quint32 id, const QString &messageText)
{
    return run(QStringLiteral("UPDATE tbl_invitation SET MessageText = ? WHERE ID = ?"), { messageText, uintValue(id) });
}

// ---- tbl_addressbook ----------------------------------------------------------

CDBQuery CDBAPI::getAddressBook(quint32 registrationID)
{
    return select(QStringLiteral("SELECT * FROM tbl_addressbook WHERE RegistrationID = ?"),
                  { uintValue(registrationID) });
}

bool CDBAPI::insertAddress(quint32 registrationID, const QString &userName, const QString &regServerName,
                           const QString &email, int flags, quint32 &newID)
{
    // User name and e-mail address become NULL when empty, while the server name is stored as
    // given.
    return insertWithID(QStringLiteral("INSERT INTO tbl_addressbook (RegistrationID, UserRegName, RegServerName, "
                                       "RegEmail, AddressFlags) VALUES (?, ?, ?, ?, ?)"),
                        { uintValue(registrationID), nullIfEmpty(userName), regServerName, nullIfEmpty(email), flags },
                        newID);
}

bool CDBAPI::updateAddress(quint32 id, const QString &userName, const QString &regServerName, const QString &email,
                           const int *flags)
{
    QString statement = QStringLiteral("UPDATE tbl_addressbook SET UserRegName = ?, RegServerName = ?, RegEmail = ?");
    QVariantList values { nullIfEmpty(userName), regServerName, nullIfEmpty(email) };
    // A null pointer leaves the stored flags alone, while a pointer to 0 writes 0. The value must
    // be appended before the ID, since its placeholder stands before the WHERE.
    if (flags) {
        statement += QStringLiteral(", AddressFlags = ?");
        values.append(*flags);
    }
    statement += QStringLiteral(" WHERE ID = ?");
    values.append(uintValue(id));
    return run(statement, values);
}

bool CDBAPI::setAddressFlags(quint32 id, int flags)
{
    return run(QStringLiteral("UPDATE tbl_addressbook SET AddressFlags = ? WHERE ID = ?"), { flags, uintValue(id) });
}

// ---- tbl_user -----------------------------------------------------------------

QString CDBAPI::userStatusTimeColumn(int status)
{
    // Statuses that share a column overwrite each other's time: going from 1 to 2 replaces
    // InviteTime, and going from 0 to 6 replaces JoinTime. Going from 2 to 0 fills JoinTime and
    // keeps InviteTime. Status 3 has no column and falls to the default, so insertUser and
    // setUserStatus refuse it.
    switch (status) {
    case 0: // U_ACTIVE
    case 6: // U_NOT_IN_SPACE
        return QStringLiteral("JoinTime");
    case 1: // U_INVITED_NOT_REGISTERED
    case 2: // U_INVITED
        return QStringLiteral("InviteTime");
    case 4: // U_INACTIVE
        return QStringLiteral("LeaveTime");
    case 5: // U_KICKED
        return QStringLiteral("KickTime");
    default:
        return UnknownTimeColumn;
    }
}

QString CDBAPI::deviceStatusTimeColumn(int status)
{
    // Devices have fewer dated statuses than users: 1, 2 and 6 fall to the default here, so
    // insertDevice and setDeviceStatus write nothing for them.
    switch (status) {
    case 0:
        return QStringLiteral("JoinTime");
    case 4:
        return QStringLiteral("LeaveTime");
    case 5:
        return QStringLiteral("KickTime");
    default:
        return UnknownTimeColumn;
    }
}

CDBQuery CDBAPI::getSpaceUsers(quint32 spaceID)
{
    // A member whose AddressID has no row in tbl_addressbook is missing from the result. The
    // address columns are named one by one because a.* would add a second column called ID beside
    // the one from u.*.
    return select(QStringLiteral("SELECT u.*, a.UserRegName, a.RegServerName, a.RegEmail FROM tbl_user u, "
                                 "tbl_addressbook a WHERE UserSpaceID = ? AND AddressID = a.ID"),
                  { uintValue(spaceID) });
}

bool CDBAPI::insertUser(int status, quint32 spaceID, quint32 addressID, const QDateTime &time, quint32 rights,
                        quint32 &newID)
{
    newID = 0;
    // A column name cannot be bound as a value, so it goes into the text through arg. It comes
    // from the fixed names in userStatusTimeColumn, not from the caller.
    const QString column = userStatusTimeColumn(status);
    if (!hasTimeColumn(column, status))
        return false;
    // One time serves both columns, so a new member starts with LastActiveTime equal to the status
    // time. For status 2 the time is written to InviteTime and LastActiveTime.
    const double when = CDBGlobal::dateTimeToDouble(time);
    return insertWithID(QStringLiteral("INSERT INTO tbl_user (UserSpaceID, AddressID, UserStatus, %1, LastActiveTime, "
                                       "UserRights) VALUES (?, ?, ?, ?, ?, ?)")
                            .arg(column),
                        { uintValue(spaceID), uintValue(addressID), status, when, when, uintValue(rights) }, newID);
}

bool CDBAPI::setUserStatus(int status, quint32 id, const QDateTime &time)
{
    // The columns of earlier statuses are not touched, so a member who is kicked still has the old
    // JoinTime.
    return writeStatusTime(QStringLiteral("UPDATE tbl_user SET UserStatus = ?, %1 = ?, LastActiveTime = ? WHERE ID = ?"),
                           userStatusTimeColumn(status), status, time, { uintValue(id) });
}

bool CDBAPI::setUserStatusAndRights(int status, quint32 id, const QDateTime &time, quint32 rights)
{
    // The tail holds the rights before the ID, in the order of the last two placeholders.
    return writeStatusTime(
        QStringLiteral("UPDATE tbl_user SET UserStatus = ?, %1 = ?, LastActiveTime = ?, UserRights = ? WHERE ID = ?"),
        userStatusTimeColumn(status), status, time, { uintValue(rights), uintValue(id) });
}

// The statement must contain %1 for the time column, and its first three placeholders must be the
// status, the status time and LastActiveTime. The tail fills the placeholders after these, in
// order.
bool CDBAPI::writeStatusTime(const QString &statement, const QString &column, int status, const QDateTime &time,
                             const QVariantList &tail)
{
    if (!hasTimeColumn(column, status))
        return false;
    const double when = CDBGlobal::dateTimeToDouble(time);
    // For example, setUserStatus(5, 12, time) sets UserStatus, KickTime and LastActiveTime where
    // ID matches, with the values 5, when, when, 12.
    return run(statement.arg(column), QVariantList { status, when, when } + tail);
}

bool CDBAPI::setUserField(quint32 id, const QString &column, quint32 value)
{
    // The column name comes from the caller and becomes part of the SQL text, where no placeholder
    // can stand for it. A name that isIdentifier rejects ends here, before a statement is built.
    if (!isIdentifier(column)) {
        ZQ_ASSERT(isIdentifier(column));
        return false;
    }
    return run(QStringLiteral("UPDATE tbl_user SET %1 = ? WHERE ID = ?").arg(column), { uintValue(value), uintValue(id) });
}

bool CDBAPI::getUserJoinTime(quint32 id, QDateTime &joinTime)
{
    // Reset before the query, so that a failure does not leave the caller's old time in place.
    joinTime = QDateTime();
    CDBQuery query = prepare(QStringLiteral("SELECT JoinTime FROM tbl_user WHERE ID = ?"), { uintValue(id) });
    if (!query.execute())
        return false;
    joinTime = CDBGlobal::doubleToDateTime(query.firstDouble(), true);
    // False therefore has two meanings: the query failed, or the stored value gave no valid time.
    // After true, joinTime is not null.
    return !joinTime.isNull();
}

// ---- tbl_device ---------------------------------------------------------------

CDBQuery CDBAPI::getDevices(quint32 userID)
{
    return select(QStringLiteral("SELECT * FROM tbl_device WHERE DeviceUserID = ?"), { uintValue(userID) });
}

bool CDBAPI::insertDevice(quint32 userID, const QString &deviceGlobalID, int status, quint32 regServerDeviceID,
                          const QDateTime &time, quint32 catagory, const QString &name, const QString &type,
                          quint32 &newID)
{
    newID = 0;
    // A catagory other than 0 is a precondition for the caller to meet.
    ZQ_ASSERT(catagory != 0);
    const QString column = deviceStatusTimeColumn(status);
    if (!hasTimeColumn(column, status))
        return false;
    const double when = CDBGlobal::dateTimeToDouble(time);
    // The values follow the column list, with the time twice in the middle: once for the status
    // column that replaces %1 and once for LastActiveTime. A column added here needs its
    // placeholder and its value at the same position.
    return insertWithID(QStringLiteral("INSERT INTO tbl_device (DeviceUserID, DeviceGlobalID, DeviceStatus, "
                                       "RegServerDeviceID, %1, LastActiveTime, DeviceCatagory, DeviceName, DeviceType ) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                            .arg(column),
                        { uintValue(userID), deviceGlobalID, status, uintValue(regServerDeviceID), when, when,
                          uintValue(catagory), name, type },
                        newID);
}

bool CDBAPI::setDeviceStatus(int status, quint32 id, const QDateTime &time)
{
    return writeStatusTime(QStringLiteral("UPDATE tbl_device SET DeviceStatus = ?, %1 = ?, LastActiveTime = ? WHERE ID = ?"),
                           deviceStatusTimeColumn(status), status, time, { uintValue(id) });
}

// ---- tbl_spacemeta ------------------------------------------------------------

CDBQuery CDBAPI::getSpaceMeta(quint32 spaceID)
{
    return select(QStringLiteral("SELECT * FROM tbl_spacemeta WHERE SpaceID = ?"), { uintValue(spaceID) });
}

bool CDBAPI::setSpaceMeta(quint32 spaceID, const QString &name, const QString &value)
{
    // A null value removes the entry, while an empty text that is not null is stored as a value.
    if (value.isNull())
        return deleteSpaceMeta(spaceID, name);
    // The update is tried first and its row count decides: for a new name it changes 0 rows and
    // the INSERT follows, for a known name it changes 1 and the method is done. Leaving out this
    // test would add a second row for the name or fail on it.
    qint32 changed = 0;
    if (!run(QStringLiteral("UPDATE tbl_spacemeta SET SpaceMetaValue = ? WHERE SpaceID = ? AND SpaceMetaName = ?"),
             { value, uintValue(spaceID), name }, &changed))
        return false;
    if (changed > 0)
        return true;
    return run(QStringLiteral("INSERT INTO tbl_spacemeta (SpaceID, SpaceMetaName, SpaceMetaValue) VALUES (?, ?, ?)"),
               { uintValue(spaceID), name, value });
}

bool CDBAPI::deleteSpaceMeta(quint32 spaceID, const QString &name)
{
    return run(QStringLiteral("DELETE FROM tbl_spacemeta WHERE SpaceID = ? AND SpaceMetaName = ?"),
               { uintValue(spaceID), name });
}

// ---- tbl_usermeta -------------------------------------------------------------

CDBQuery CDBAPI::getUserMeta(quint32 userID)
{
    return select(QStringLiteral("SELECT * FROM tbl_usermeta WHERE MetaUserID = ?"), { uintValue(userID) });
}

bool CDBAPI::insertUserMeta(quint32 userID, const QString &name, const QString &value, quint32 &newID)
{
    // This always inserts; there is no update step as in setSpaceMeta. The caller needs the
    // returned ID, because updateUserMeta and deleteUserMeta go by the row and not by user and
    // name.
    return insertWithID(
        QStringLiteral("INSERT INTO tbl_usermeta (MetaUserID, UserMetaName, UserMetaValue) VALUES (?, ?, ?)"),
        { uintValue(userID), name, value }, newID);
}

bool CDBAPI::updateUserMeta(quint32 id, const QString &value)
{
    // A null value is passed on to the update; it does not delete the row as it would in
    // setSpaceMeta.
    return run(QStringLiteral("UPDATE tbl_usermeta SET UserMetaValue = ? WHERE ID = ?"), { value, uintValue(id) });
}

bool CDBAPI::deleteUserMeta(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_usermeta"), QStringLiteral("ID"), id);
}
