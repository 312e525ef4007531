// Stored logins (tbl_registration) and the queue of member messages for the
// registration server (tbl_regservermessage). Login data, server lists and
// messages arrive encrypted and are stored as they come.

#include "db/CDBAPI.h"
#include "db/CDBAPIBinding.h"
#include "threading/logging/CLogStream.h"

// Adds the login with Current = 1 but leaves Current of the other rows as it is. If another login
// was current before, both rows hold 1 until setCurrentLogin(newID) clears the rest.
bool CDBAPI::insertRegistration(quint32 &newID, const QString &userName, const QString &email,
                                const QByteArray &loginData, const QByteArray &regServerList)
{
    return insertWithID(QStringLiteral("INSERT INTO tbl_registration(UserRegName, RegEmail, Current, LoginData, "
                                       "RegServerList) VALUES (?, ?, 1, ?, ?)"),
                        { userName, email, loginData, regServerList }, newID);
}

CDBQuery CDBAPI::getRegistrations()
{
    return select(QStringLiteral("SELECT * FROM tbl_registration"), {});
}

// One text is compared with both columns, so the result can hold several rows, for example one
// login with this user name and another with it as email.
CDBQuery CDBAPI::findRegistration(const QString &nameOrEmail)
{
    return select(QStringLiteral("SELECT * FROM tbl_registration WHERE UserRegName = ? OR RegEmail = ?"),
                  { nameOrEmail, nameOrEmail });
}

// Leaves RegServerList and Current alone; setRegServerList and setCurrentLogin write those.
bool CDBAPI::updateRegistration(quint32 id, const QString &userName, const QString &email, const QByteArray &loginData)
{
    return run(QStringLiteral("UPDATE tbl_registration SET UserRegName = ?, RegEmail = ?, LoginData = ? WHERE ID = ?"),
               { userName, email, loginData, uintValue(id) });
}

bool CDBAPI::setRegServerList(quint32 id, const QByteArray &regServerList)
{
    return run(QStringLiteral("UPDATE tbl_registration SET RegServerList = ? WHERE ID = ?"),
               { regServerList, uintValue(id) });
}

void CDBAPI::setCurrentLogin(quint32 id)
{
    // A single statement sets every row, so no state with two current logins lies between. With
    // IDs 1, 2, 3 and id 2 the column becomes 0, 1, 0. An id that is not in the table sets all
    // rows to 0 and leaves no login current.
    if (!run(QStringLiteral("UPDATE tbl_registration SET Current = CASE ID WHEN ? THEN 1 ELSE 0 END"), { uintValue(id) })) {
        ZQ_CRITICAL << "Failed to set current login";
    }
}

bool CDBAPI::insertRegServerMessage(quint32 registrationID, quint32 spaceID, int messageType,
                                    const QByteArray &messageText)
{
    return run(QStringLiteral("INSERT INTO tbl_regservermessage(RegistrationID, SpaceID, MessageType, MessageText) "
                              "VALUES (?, ?, ?, ?)"),
               { uintValue(registrationID), uintValue(spaceID), messageType, messageText });
}

// Steps through the queue without removing anything: the caller passes the ID of the last message
// it saw. With messages 4, 7 and 9, afterID 4 gives 7 and afterID 9 gives no row. Without ORDER
// BY, LIMIT 1 could pick 9 first and 7 would be skipped.
CDBQuery CDBAPI::getNextRegServerMessage(quint32 registrationID, quint32 afterID)
{
    return select(QStringLiteral("SELECT * FROM tbl_regservermessage WHERE RegistrationID == ? AND ID > ? ORDER BY ID LIMIT 1"),
                  { uintValue(registrationID), uintValue(afterID) });
}

bool CDBAPI::deleteRegServerMessage(quint32 id)
{
    return deleteWhere(QStringLiteral("tbl_regservermessage"), QStringLiteral("ID"), id);
}

// The row keeps its ID and with it its place in the queue.
bool CDBAPI::updateRegServerMessage(quint32 id, const QByteArray &messageText)
{
    return run(QStringLiteral("UPDATE tbl_regservermessage SET MessageText = ? WHERE ID = ?"),
               { messageText, uintValue(id) });
}
