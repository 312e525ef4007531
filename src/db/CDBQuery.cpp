/*
 * Runs SQL statements through a CDBConnection and gives access to their rows, counts and errors.
 * execute() first forgets what the previous run left behind, then hands the query to the
 * connection and, for a SELECT, prepares the name-to-position index that value(name) and the typed
 * getters read. Counting moves the cursor of the result set, which copies of the query share, so
 * the counting methods put it back where reading can go on. A count of -1 means unknown and passes
 * no expectation. An error met while rows are walked is kept apart in m_ReadError, since the query
 * is finished at that point.
 */
#include "db/CDBQuery.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlRecord>

#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "db/CDBSqlResult.h"
#include "threading/logging/CLogStream.h"

namespace {

// Columns whose values are never written to the log.
bool mentionsSecretColumn(const QString &statement)
{
    // The match covers the whole statement, so one of these columns anywhere in it hides every
    // text value bound to it.
    static const QRegularExpression secretColumns(
        QStringLiteral("\\b(SpaceKey|LoginData|RegServerList|MessageText|URL|ServerURL)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return secretColumns.match(statement).hasMatch();
}

// Longer values are logged as their beginning and their length.
constexpr int LoggedValuePrefix = 64;

// The order of the tests matters: NULL and byte arrays are handled before the value is turned into
// text. With hideTexts set only strings are reduced to their length; numbers still appear.
QString valueToLogText(const QVariant &value, bool hideTexts)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.type() == QVariant::ByteArray)
        return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    const QString text = value.toString();
    if (hideTexts && value.type() == QVariant::String)
        return QStringLiteral("<%1 characters>").arg(text.size());
    if (text.size() > LoggedValuePrefix) {
        // Sizes count UTF-16 units. When the 64th unit is the first half of a surrogate pair, the
        // cut moves to 63 so that the pair is not split.
        const int cut = text.at(LoggedValuePrefix - 1).isHighSurrogate() ? LoggedValuePrefix - 1 : LoggedValuePrefix;
        return QStringLiteral("%1... <%2 characters>").arg(text.left(cut)).arg(text.size());
    }
    return text;
}

} // namespace

CDBQuery::CDBQuery() = default;

CDBQuery::CDBQuery(CDBConnection *connection, const QString &statement)
    : QSqlQuery(*connection)
    , m_Statement(statement)
    , m_SelectText(statement.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
    , m_QueryConnection(connection)
{
}

// The QSqlQuery base takes ownership of the result and deletes it with the last copy.
CDBQuery::CDBQuery(CDBConnection *connection, const QString &statement, QSqlResult *result)
    : QSqlQuery(result)
    , m_Statement(statement)
    , m_SelectText(statement.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
    , m_QueryConnection(connection)
{
}

CDBQuery CDBQuery::forPreparing(CDBConnection *connection, const QString &statement)
{
    if (!connection->isSQLite() || !connection->driver())
        return CDBQuery(connection, statement);
    return CDBQuery(connection, statement, new CDBSqlResult(*connection));
}

// Gives null for an unprepared query and for a result made by the driver itself; callers then fall
// back to QSqlQuery. The const_cast lets execute() store the column index in the result.
CDBSqlResult *CDBQuery::ownResult() const
{
    // Copies share the result, as they share the driver's.
    return m_Prepared ? dynamic_cast<CDBSqlResult *>(const_cast<QSqlResult *>(result())) : nullptr;
}

// The creators leave the work to CDBConnection::makeQuery and differ in the lock mode they pass;
// createUnprepared() uses the mode of this one but passes false for the third argument.
CDBQuery CDBQuery::create(const QString &statement)
{
    return CDBConnection::makeQuery(CDBConnection::LM_InTransaction, statement, true);
}

CDBQuery CDBQuery::createForUpdate(const QString &statement)
{
    return CDBConnection::makeQuery(CDBConnection::LM_Always, statement, true);
}

CDBQuery CDBQuery::createWithoutLock(const QString &statement)
{
    return CDBConnection::makeQuery(CDBConnection::LM_Never, statement, true);
}

CDBQuery CDBQuery::createUnprepared(const QString &statement, bool *created)
{
    return CDBConnection::makeQuery(CDBConnection::LM_InTransaction, statement, false, created);
}

void CDBQuery::bindValue(int position, const QString &value, QSql::ParamType type)
{
    // The explicit QVariant selects the overload that does the binding. An empty text that is not
    // null stays an empty text and does not become NULL.
    bindValue(position, value.isNull() ? QVariant(QVariant::String) : QVariant(value), type);
}

void CDBQuery::bindValue(int position, const QByteArray &value, QSql::ParamType type)
{
    bindValue(position, value.isNull() ? QVariant(QVariant::ByteArray) : QVariant(value), type);
}

void CDBQuery::bindValue(int position, const QVariant &value, QSql::ParamType type)
{
    if (m_Prepared)
        QSqlQuery::bindValue(position, value, type);
}

QVariant CDBQuery::boundValue(int position) const
{
    if (const CDBSqlResult *own = ownResult())
        return own->boundValue(position);
    return m_Prepared ? QSqlQuery::boundValue(position) : QVariant();
}

QMap<QString, QVariant> CDBQuery::boundValues() const
{
    if (const CDBSqlResult *own = ownResult())
        return own->boundValues();
    return m_Prepared ? QSqlQuery::boundValues() : QMap<QString, QVariant>();
}

bool CDBQuery::execute(qint32 *resultCount, bool *duplicate)
{
    // Cleared before anything can fail: rowCount() and rowsAffected() return a cached count of 0
    // or more without asking the driver, and lastError() prefers m_ReadError, so leftovers would
    // describe the previous run.
    m_RowCount = -1;
    m_ColumnIndex.clear();
    if (m_ReadError.isValid())
        m_ReadError = QSqlError();
    // A default-constructed query, such as the one the statement cache returns on failure, has no
    // connection and ends here.
    if (!m_QueryConnection) {
        ZQ_ASSERT(m_QueryConnection);
        return false;
    }
    if (!m_QueryConnection->isValid()) {
        ZQ_ASSERT(m_QueryConnection->isValid());
        return false;
    }
    if (!m_QueryConnection->exec(*this, resultCount, duplicate)) {
        // A refusal of a rollback-only transaction has been logged once.
        if (!m_QueryConnection->isRollbackOnly())
            ZQ_CRITICAL << "execute failed:" << toString();
        return false;
    }
    if (isSelect()) {
        // The columns of a prepared statement stay as they were: its index
        // is kept with it.
        CDBSqlResult *own = ownResult();
        const QHash<QString, int> *kept = own ? own->columnIndex() : nullptr;
        // The index is stored with the result only when it was built completely. A column without
        // a name stops the building but does not make execute() fail.
        if (kept)
            m_ColumnIndex = *kept;
        else if (buildColumnIndex(QString(), nullptr) && own)
            own->keepColumnIndex(m_ColumnIndex);
    }
    return true;
}

QSqlError CDBQuery::lastError() const
{
    return m_ReadError.isValid() ? m_ReadError : QSqlQuery::lastError();
}

bool CDBQuery::isSelect() const
{
    // The text test needs no active query but only sees a leading SELECT. Other statements that
    // return rows, such as one beginning with WITH, depend on what the result reports.
    return m_SelectText || QSqlQuery::isSelect();
}

int CDBQuery::resultCount()
{
    return isSelect() ? rowCount() : rowsAffected();
}

bool CDBQuery::seekAfterLast()
{
    // Positions start at 0, so a last row at position 4 means 5 rows. The next() after it steps
    // past the end.
    if (last()) {
        if (!isValid()) {
            ZQ_ASSERT(isValid());
            return false;
        }
        m_RowCount = at() + 1;
        next();
        return at() == QSql::AfterLastRow;
    }
    // No row at all: the count is known and no row can be read.
    m_RowCount = 0;
    return true;
}

bool CDBQuery::seekBeforeFirst()
{
    first();
    previous();
    // On an empty result first() fails and the position may be either end marker. Both are
    // accepted, since next() finds no row from either.
    return at() == QSql::BeforeFirstRow || at() == QSql::AfterLastRow;
}

bool CDBQuery::countRows()
{
    if (!isSelect()) {
        ZQ_ASSERT(isSelect());
        return false;
    }
    if (!m_QueryConnection) {
        ZQ_ASSERT(m_QueryConnection);
        return false;
    }
    m_RowCount = -1;
    if (!driver() || !isActive()) {
        CDBGlobal::checkSqlError(lastError());
        return false;
    }
    // Walking to the end and back makes read errors appear before the caller takes the first row,
    // and leaves the cursor where a next() loop sees all rows.
    const bool afterLast = seekAfterLast();
    const bool beforeFirst = seekBeforeFirst();
    // Copied before finish(), which clears the error held by QSqlQuery.
    QSqlError readError = lastError();
    if (!readError.isValid() && m_QueryConnection->hasInjectedFailures())
        readError = m_QueryConnection->injectedFailure(CDBFaultInjection::ST_FetchRow, m_Statement);
    if (readError.isValid()) {
        // The walk stopped at a row it could not read: the rows before it are
        // not the result, and nobody may read them as if they were.
        m_QueryConnection->reportReadError(readError);
        // seekAfterLast() may have stored a partial count, or 0 when last() failed; neither may be
        // taken for the size of the result.
        m_RowCount = -1;
        finish();
        m_ReadError = readError;
        return false;
    }
    return afterLast && beforeFirst;
}

int CDBQuery::rowCount()
{
    if (!isSelect()) {
        ZQ_ASSERT(isSelect());
        return -1;
    }
    if (!m_QueryConnection) {
        ZQ_ASSERT(m_QueryConnection);
        return -1;
    }
    if (m_RowCount >= 0)
        return m_RowCount;
    if (!driver() || !isActive()) {
        CDBGlobal::checkSqlError(lastError());
        return -1;
    }
    // Counting may move the cursor, so its place is restored below. With 5 rows and the cursor on
    // row 2, last() goes to row 4, the count is 5 and seek(2) returns. CDBRowList::list() depends
    // on this, as it asks for the count just before its next() loop.
    const int position = at();
    int count = 0;
    // A driver that knows the size answers without moving; otherwise the last row has to be
    // fetched to learn its position.
    if (driver()->hasFeature(QSqlDriver::QuerySize))
        count = size();
    else
        count = last() ? at() + 1 : 0;
    if (position == QSql::BeforeFirstRow)
        seekBeforeFirst();
    else if (position == QSql::AfterLastRow)
        seekAfterLast();
    else if (at() != position)
        seek(position);
    m_RowCount = count;
    return count;
}

int CDBQuery::rowsAffected()
{
    if (isSelect()) {
        ZQ_ASSERT(!isSelect());
        return -1;
    }
    // A driver answer of -1 is not treated as known and is asked for again on the next call.
    if (m_RowCount >= 0)
        return m_RowCount;
    if (driver() && isActive()) {
        m_RowCount = numRowsAffected();
        return m_RowCount;
    }
    CDBGlobal::checkSqlError(lastError());
    m_RowCount = -1;
    return -1;
}

bool CDBQuery::passes(int expectation, int count)
{
    switch (expectation) {
    case None:
        return count == 0;
    case Single:
        return count == 1;
    case NoneOrSingle:
        return count == 0 || count == 1;
    case NoneOrMore:
        // Not simply true: a count of -1, from a query that could not be counted, has to fail here
        // as well.
        return count >= 0;
    case SingleOrMore:
        return count >= 1;
    default:
        return false;
    }
}

bool CDBQuery::checkRows(int expectation)
{
    const int count = resultCount();
    if (passes(expectation, count))
        return true;
    // With Single expected and 3 rows found, the log reads "unexpected rowCount expected: 1
    // retrieved: 3"; a negative count is called invalid instead.
    ZQ_CRITICAL << toString()
                << QStringLiteral("%1 %2 expected: %3 retrieved: %4")
                       .arg(count < 0 ? QStringLiteral("invalid") : QStringLiteral("unexpected"),
                            isSelect() ? QStringLiteral("rowCount") : QStringLiteral("rowsAffected"),
                            expectationToString(expectation))
                       .arg(count);
    return false;
}

bool CDBQuery::lastInsertId(QVariant &id) const
{
    if (isSelect()) {
        ZQ_ASSERT(!isSelect());
        return false;
    }
    if (!driver() || !isActive()) {
        CDBGlobal::checkSqlError(lastError());
        return false;
    }
    // Without the driver feature the id becomes an invalid variant and the result is false. The
    // earlier returns leave the caller's id unchanged.
    id = driver()->hasFeature(QSqlDriver::LastInsertId) ? QSqlQuery::lastInsertId() : QVariant();
    return id.isValid();
}

bool CDBQuery::lastInsertId(quint32 &id) const
{
    // Zeroed first, so a failure does not leave an older id with the caller.
    id = 0;
    QVariant v;
    if (!lastInsertId(v))
        return false;
    if (!(QVariant::UInt == v.type() || QVariant::ULongLong == v.type() || QVariant::LongLong == v.type())) {
        ZQ_ASSERT((QVariant::UInt == v.type() || QVariant::ULongLong == v.type() || QVariant::LongLong == v.type()));
        return false;
    }
    bool ok = false;
    id = v.toUInt(&ok);
    return ok;
}

QString CDBQuery::fieldName(int position) const
{
    if (!isSelect()) {
        ZQ_ASSERT(isSelect());
        return QString();
    }
    if (!isActive()) {
        ZQ_ASSERT(isActive());
        return QString();
    }
    return record().fieldName(position);
}

QStringList CDBQuery::fieldNames(const QString &prefix)
{
    if (!isSelect()) {
        ZQ_ASSERT(isSelect());
        return QStringList();
    }
    if (!isActive()) {
        ZQ_ASSERT(isActive());
        return QStringList();
    }
    QString dottedPrefix = prefix;
    // "f" and "f." both give names like "f.Id"; an empty prefix adds no dot.
    if (!dottedPrefix.isEmpty() && !dottedPrefix.endsWith(QLatin1Char('.')))
        dottedPrefix += QLatin1Char('.');

    QStringList names;
    if (!m_ColumnIndex.isEmpty()) {
        // Names taken from the index come in hash order, not in column order, and a name shared by
        // several columns appears once. Callers must not match them to positions.
        for (auto it = m_ColumnIndex.constBegin(); it != m_ColumnIndex.constEnd(); ++it)
            names.append(dottedPrefix + it.key());
        return names;
    }
    if (!buildColumnIndex(dottedPrefix, &names))
        return QStringList();
    return names;
}

bool CDBQuery::buildColumnIndex(const QString &dottedPrefix, QStringList *names)
{
    const QSqlRecord columns = record();
    for (int position = 0; position < columns.count(); ++position) {
        const QString name = columns.fieldName(position);
        if (name.isEmpty()) {
            ZQ_ASSERT(!name.isEmpty());
            return false;
        }
        // A repeated name replaces the earlier one: with Id at positions 0 and 3, value("Id")
        // reads position 3. Names are case-sensitive, so they must be asked for exactly as the
        // statement returns them.
        m_ColumnIndex.insert(name, position);
        if (names)
            names->append(dottedPrefix + name);
    }
    return true;
}

QVariant CDBQuery::value(const QString &name) const
{
    // An unknown name becomes position -1, for which QSqlQuery returns an invalid variant. The
    // typed getters turn that into 0 or an empty value, the same as for NULL.
    return QSqlQuery::value(m_ColumnIndex.value(name, -1));
}

int CDBQuery::getInt(const QString &name) const
{
    return value(name).toInt();
}

uint CDBQuery::getUInt(const QString &name) const
{
    return value(name).toUInt();
}

qint64 CDBQuery::getLongLong(const QString &name) const
{
    return value(name).toLongLong();
}

quint64 CDBQuery::getULongLong(const QString &name) const
{
    return value(name).toULongLong();
}

double CDBQuery::getDouble(const QString &name) const
{
    return value(name).toDouble();
}

QByteArray CDBQuery::getByteArray(const QString &name) const
{
    return value(name).toByteArray();
}

QString CDBQuery::getString(const QString &name) const
{
    return value(name).toString();
}

QVariant CDBQuery::firstValue(int position)
{
    // Moves the cursor to the first row, so calling a first...() method inside a next() loop would
    // restart the loop.
    return seek(0) ? QSqlQuery::value(position) : QVariant();
}

QVariant CDBQuery::firstValue(const QString &name)
{
    return seek(0) ? value(name) : QVariant();
}

int CDBQuery::firstInt()
{
    // No row, NULL and a stored 0 all give 0 here, as in the other numeric variants; use
    // firstValue() to tell them apart.
    return firstValue(0).toInt();
}

uint CDBQuery::firstUInt()
{
    return firstValue(0).toUInt();
}

uint CDBQuery::firstUInt(const QString &name)
{
    return firstValue(name).toUInt();
}

qint64 CDBQuery::firstLongLong()
{
    return firstValue(0).toLongLong();
}

quint64 CDBQuery::firstULongLong()
{
    return firstValue(0).toULongLong();
}

double CDBQuery::firstDouble()
{
    return firstValue(0).toDouble();
}

QString CDBQuery::toString() const
{
    const QString last = lastQuery();
    // The text last given to the driver wins; the stored statement stands in while there is none.
    const QString text = (last != m_Statement && !last.isEmpty()) ? last : m_Statement;
    if (!m_Prepared)
        return text;
    return text + QLatin1Char('\n') + boundValuesToString();
}

QString CDBQuery::boundValuesToString() const
{
    const int count = boundValues().size();
    if (count == 0)
        return QStringLiteral("- no bound values");
    const bool hideTexts = mentionsSecretColumn(m_Statement);
    QStringList lines;
    // Positions count from 0, as in bindValue().
    for (int position = 0; position < count; ++position)
        lines.append(QStringLiteral("%1 : %2").arg(position).arg(valueToLogText(boundValue(position), hideTexts)));
    return lines.join(QLatin1Char('\n'));
}

QString CDBQuery::expectationToString(int expectation)
{
    switch (expectation) {
    case None:
        return QStringLiteral("0");
    case Single:
        return QStringLiteral("1");
    case NoneOrSingle:
        return QStringLiteral("{0,1}");
    case NoneOrMore:
        return QStringLiteral("0+");
    case SingleOrMore:
        return QStringLiteral("1+");
    // An unknown expectation has no text, and passes() refuses it whatever the count.
    default:
        return QString();
    }
}
