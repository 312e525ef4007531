/*
 * Builds, binds and runs SQL for the client database through a few shared helpers. Values are
 * bound by position, while table and column names, which SQL cannot bind, must pass isIdentifier
 * before they enter a statement. The select helpers hand back the executed query, the run helpers
 * only its success, and insertRow also insists on one new row and fetches its id. Removing a Space
 * combines these deletes in a single transaction and informs EventLevels once that is committed.
 */
#include "db/CDBAPI.h"


#include "db/CDBAPIBinding.h"
#include "db/CDBGlobal.h"
#include "db/CDBTransactionGuard.h"
#include "db/EventLevels.h"
#include "threading/logging/CLogStream.h"

namespace {

// Deleted in this order by deleteSpaceRows; tbl_transferoutdelayed keeps its
// rows, the statistics poller moves them back or they die with the Space.
const char *const s_SpaceTables[] = {
    "tbl_eventin",         "tbl_eventout",          "tbl_eventfs",       "tbl_eventfsdelayed",
    "tbl_eventdelayed",    "tbl_eventpurge_unpurge", "tbl_transferin",    "tbl_transferout",
    "tbl_transferdelete",  "tbl_transferload",      "tbl_notificationmessage", "tbl_regservermessage",
    "tbl_package",         "tbl_file",              "tbl_version",       "tbl_comment",
    "tbl_publishedversion", "tbl_history",
};

// The header's rules for tbl_space compare the stored Phase with exactly 100, both to hide removed
// Spaces and to delete their rows, so this value must stay in step with them.
constexpr quint32 PhaseDeleted = 100;

template <typename T>
QString joinNumbers(const QList<T> &ids, const QString &separator)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (T id : ids)
        texts.append(QString::number(id));
    return texts.join(separator);
}

} // namespace

CDBAPI::~CDBAPI() = default;

bool CDBAPI::isIdentifier(const QString &name)
{
    // ASCII letters, digits and underscores, not beginning with a digit.
    if (name.isEmpty() || name.at(0).isDigit())
        return false;
    for (const QChar c : name) {
        // Code units are compared because QChar::isLetter would also admit letters outside ASCII.
        const ushort unit = c.unicode();
        if (!((unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z') || (unit >= '0' && unit <= '9')
              || unit == '_'))
            return false;
    }
    return true;
}

// Success means that the statement ran; a value without any matching row gives true as well.
bool CDBAPI::deleteWhere(const QString &table, const QString &column, quint32 value)
{
    if (!isIdentifier(table) || !isIdentifier(column)) {
        ZQ_ASSERT(isIdentifier(table) && isIdentifier(column));
        return false;
    }
    CDBQuery query = CDBQuery::create(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, column));
    query.bindValue(0, uintValue(value));
    return query.execute();
}

// The outcome of execute() is not returned, so an empty result and a failed statement differ only
// in isActive(). A refused name gives a default-constructed query.
CDBQuery CDBAPI::selectWhere(const QString &table, const QString &column, quint32 value, int limit)
{
    if (!isIdentifier(table) || !isIdentifier(column)) {
        ZQ_ASSERT(isIdentifier(table) && isIdentifier(column));
        return CDBQuery();
    }
    const QString statement = limit > 0 ? QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY ID ASC LIMIT ?")
                                        : QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY ID ASC");
    CDBQuery query = CDBQuery::create(statement.arg(table, column));
    query.bindValue(0, uintValue(value));
    // The second placeholder exists only in the statement with LIMIT.
    if (limit > 0)
        query.bindValue(1, QVariant(limit));
    query.execute();
    return query;
}

bool CDBAPI::updateField(const QString &column, quint32 id, const QString &table, const QVariant &value)
{
    if (!isIdentifier(table) || !isIdentifier(column)) {
        ZQ_ASSERT(isIdentifier(table) && isIdentifier(column));
        return false;
    }
    // In SQL a comparison with NULL is never true, so without the IS NULL part a column that was
    // never set could not be filled. Writing 5 over a stored 5 changes no row and still counts as
    // success.
    CDBQuery query = CDBQuery::create(
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = ? AND (%3 != ? OR %4 IS NULL)").arg(table, column, column, column));
    query.bindValue(0, value);
    query.bindValue(1, uintValue(id));
    query.bindValue(2, value);
    if (!query.execute())
        return false;
    return query.checkRows(CDBQuery::NoneOrSingle);
}

CDBQuery CDBAPI::prepare(const QString &statement, const QVariantList &values)
{
    CDBQuery query = CDBQuery::create(statement);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return query;
}

// Values written in place bind from where they stand: a QVariantList made of
// them allocates a node per value.
CDBQuery CDBAPI::prepare(const QString &statement, std::initializer_list<QVariant> values)
{
    CDBQuery query = CDBQuery::create(statement);
    int position = 0;
    for (const QVariant &value : values)
        query.bindValue(position++, value);
    return query;
}

CDBQuery CDBAPI::select(const QString &statement, const QVariantList &values)
{
    CDBQuery query = prepare(statement, values);
    query.execute();
    return query;
}

CDBQuery CDBAPI::select(const QString &statement, std::initializer_list<QVariant> values)
{
    CDBQuery query = prepare(statement, values);
    query.execute();
    return query;
}

bool CDBAPI::run(const QString &statement, const QVariantList &values, qint32 *count, bool *duplicate)
{
    CDBQuery query = prepare(statement, values);
    return query.execute(count, duplicate);
}

bool CDBAPI::run(const QString &statement, std::initializer_list<QVariant> values, qint32 *count, bool *duplicate)
{
    CDBQuery query = prepare(statement, values);
    return query.execute(count, duplicate);
}

// Works on a query whose values are already bound, so one prepared statement can serve many
// inserts.
bool CDBAPI::insertRow(CDBQuery &query, quint32 *newID, bool *duplicate)
{
    if (newID)
        *newID = 0;
    // The row count is tested before the id is read: after an insert that added nothing, SQLite
    // still reports the id of an earlier one.
    if (!query.execute(nullptr, duplicate) || !query.checkRows(CDBQuery::Single))
        return false;
    quint32 id = 0;
    if (!query.lastInsertId(id))
        return false;
    if (newID)
        *newID = id;
    return true;
}

// An id without a row is no error here: no changed row gives true, more than one gives false.
bool CDBAPI::updateRowColumns(const QString &statement, const QVariantList &values)
{
    CDBQuery query = prepare(statement, values);
    if (!query.execute())
        return false;
    return query.checkRows(CDBQuery::NoneOrSingle);
}

bool CDBAPI::deleteSpaceRows(quint32 spaceID, bool keepSpace, bool withPackages)
{
    // The whole removal is one transaction: a failure half-way must not leave
    // a live Space row with part of its files and queues gone.
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;

    for (const char *table : s_SpaceTables) {
        const QString name = QLatin1String(table);
        // Without withPackages the rows of tbl_package outlive the Space's other rows.
        if (!withPackages && name == QLatin1String("tbl_package"))
            continue;
        // Each table in the list must have a SpaceID column, or the whole removal fails and is
        // rolled back.
        if (!deleteWhere(name, QStringLiteral("SpaceID"), spaceID))
            return false;
    }

    // The creator and the local user are read along with each member, before the update at the end
    // may set both to 0.
    CDBQuery members = CDBQuery::create(QStringLiteral(
        "SELECT u.ID, s.SpaceCreator, s.LocalUser FROM tbl_user u, tbl_space s WHERE u.UserSpaceID = ? AND "
        "u.UserSpaceID = s.ID"));
    members.bindValue(0, uintValue(spaceID));
    if (!members.execute())
        return false;
    // Read all members first: the deletes below reuse prepared statements.
    struct Member
    {
        quint32 id;
        quint32 creator;
        quint32 localUser;
    };
    QList<Member> list;
    while (members.next())
        list.append({ members.getUInt(QStringLiteral("ID")), members.getUInt(QStringLiteral("SpaceCreator")),
                      members.getUInt(QStringLiteral("LocalUser")) });
    for (const Member &member : qAsConst(list)) {
        // Metadata and devices go for every member, including those whose own row stays.
        if (!deleteWhere(QStringLiteral("tbl_usermeta"), QStringLiteral("MetaUserID"), member.id)
            || !deleteWhere(QStringLiteral("tbl_device"), QStringLiteral("DeviceUserID"), member.id))
            return false;
        // With creator 4, local user 9 and members 4, 7 and 9, keepSpace deletes only 7; without
        // it all three go.
        const bool keepMember = keepSpace && (member.id == member.creator || member.id == member.localUser);
        if (!keepMember && !deleteWhere(QStringLiteral("tbl_user"), QStringLiteral("ID"), member.id))
            return false;
    }

    if (!deleteWhere(QStringLiteral("tbl_spacemeta"), QStringLiteral("SpaceID"), spaceID))
        return false;

    // The devices are gone, so LocalDevice would point nowhere. SpaceCreator and LocalUser stay,
    // because their member rows were kept.
    if (keepSpace) {
        CDBQuery update = CDBQuery::create(QStringLiteral("UPDATE tbl_space SET LocalDevice = 0, SpaceOwner = 0 WHERE ID = ?"));
        update.bindValue(0, uintValue(spaceID));
        if (!update.execute())
            return false;
    } else {
        // The row remains as a marker of the removed Space: its URL and key are overwritten, and
        // every reference to a deleted member or device is set to 0.
        CDBQuery update = CDBQuery::create(QStringLiteral(
            "UPDATE tbl_space SET Phase = ?, URL = ?, SpaceKey = ?, PhaseChangeTime = ?, LocalUser = 0, "
            "LocalDevice = 0, SpaceCreator = 0, SpaceOwner = 0 WHERE ID = ?"));
        update.bindValue(0, uintValue(PhaseDeleted));
        update.bindValue(1, QStringLiteral("-"));
        update.bindValue(2, QStringLiteral("-"));
        update.bindValue(3, CDBGlobal::currentTimeAsDouble());
        update.bindValue(4, uintValue(spaceID));
        if (!update.execute())
            return false;
    }

    if (!guard.commit())
        return false;
    // Reached only after a successful commit, so a failed removal leaves the levels of a Space
    // that still exists untouched.
    EventLevels::instance()->removeSpace(spaceID);
    return true;
}

QString joinUInt64List(const QList<quint64> &ids, const QString &separator)
{
    return joinNumbers(ids, separator);
}

QString joinUIntList(const QList<quint32> &ids, const QString &separator)
{
    return joinNumbers(ids, separator);
}
