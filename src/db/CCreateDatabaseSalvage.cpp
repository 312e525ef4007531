// The check of the database file at start and the salvage of a damaged file:
// every row that SQLite can still read is copied, with the stored layouts,
// into a new database.
#include "db/CCreateDatabase.h"

#include <QFile>
#include <QSqlError>
#include <limits>

#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "threading/logging/CLogStream.h"

namespace {

const QString s_Damaged = QStringLiteral("damaged");
// Rows copied by one statement while the table reads without error.
constexpr int ChunkRows = 256;

bool isDamageError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    // SQLITE_CORRUPT and SQLITE_NOTADB, with or without extended codes.
    return ok && (code == 11 || code == 26);
}

CCreateDatabase::ReadResult resultOf(const CDBQuery &query)
{
    return isDamageError(query.lastError()) ? CCreateDatabase::RR_Damaged : CCreateDatabase::RR_Failed;
}

QString damagedTable(const QString &table)
{
    return CDBGlobal::quoteIdentifier(s_Damaged) + QLatin1Char('.') + CDBGlobal::quoteIdentifier(table);
}

// The table read through its own b-tree: an index that holds the row ids
// would answer the walk's seeks without reading the rows.
QString damagedRows(const QString &table)
{
    return damagedTable(table) + QStringLiteral(" NOT INDEXED");
}

// The text encoding recorded in the header of a database file: 1 UTF-8,
// 2 UTF-16le, 3 UTF-16be; 0 when the header cannot be read.
int fileEncoding(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(60);
    if (header.size() < 60 || !header.startsWith("SQLite format 3"))
        return 0;
    return static_cast<uchar>(header.at(59));
}

} // namespace

CCreateDatabase::ReadResult CCreateDatabase::checkIntegrity(bool full, QString *report)
{
    const QString pragma = full ? QStringLiteral("integrity_check") : QStringLiteral("quick_check");
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("PRAGMA %1").arg(pragma));
    if (!query.execute()) {
        if (report)
            *report = query.lastError().text();
        return resultOf(query);
    }
    QStringList lines;
    while (query.next())
        lines.append(query.value(0).toString());
    if (report)
        *report = QStringLiteral("%1: %2").arg(pragma, lines.mid(0, 5).join(QStringLiteral("; ")));
    if (lines.isEmpty())
        return RR_Failed;
    return lines == QStringList(QStringLiteral("ok")) ? RR_Done : RR_Damaged;
}

bool CCreateDatabase::salvageFrom(const QString &damagedPath, QString *summary)
{
    // An attached database must have the text encoding of the main one.
    static const char *const encodings[] = { nullptr, "UTF-8", "UTF-16le", "UTF-16be" };
    const int encoding = fileEncoding(damagedPath);
    if (encoding < 1 || encoding > 3) {
        ZQ_CRITICAL << "no database header in" << damagedPath;
        return false;
    }
    if (!setPragma(QStringLiteral("encoding=\"%1\"").arg(QLatin1String(encodings[encoding])))
        || !setPragma(QStringLiteral("page_size=4096")))
        return false;

    CDBQuery attach = CDBQuery::create(QStringLiteral("ATTACH DATABASE ? AS %1").arg(s_Damaged));
    attach.bindValue(0, damagedPath);
    if (!attach.execute())
        return false;
    SalvageCount count;
    const bool copied = copySalvagedSchema(count);
    CDBQuery detach = CDBQuery::createUnprepared(QStringLiteral("DETACH DATABASE %1").arg(s_Damaged));
    const bool detached = detach.execute();
    if (summary) {
        *summary = QStringLiteral("%1 rows of %2 tables copied from the damaged database; %3 unreadable stretches "
                                  "and %4 unreadable rows left behind")
                       .arg(count.rows)
                       .arg(count.tables)
                       .arg(count.stretches)
                       .arg(count.lostRows);
    }
    return copied && detached;
}

bool CCreateDatabase::copySalvagedSchema(SalvageCount &count)
{
    CDBQuery schema = CDBQuery::createUnprepared(
        QStringLiteral("SELECT type, name, sql FROM %1.sqlite_master WHERE sql IS NOT NULL ORDER BY rowid").arg(s_Damaged));
    if (!schema.execute()) {
        ZQ_CRITICAL << "unable to read the schema of the damaged database";
        return false;
    }
    QStringList tables;
    QStringList tableStatements;
    QStringList indexStatements;
    while (schema.next()) {
        const QString type = schema.getString(QStringLiteral("type"));
        const QString name = schema.getString(QStringLiteral("name"));
        if (name.startsWith(QLatin1String("sqlite_")))
            continue;
        if (type == QLatin1String("table")) {
            tables.append(name);
            tableStatements.append(schema.getString(QStringLiteral("sql")));
        } else if (type == QLatin1String("index")) {
            indexStatements.append(schema.getString(QStringLiteral("sql")));
        } else {
            ZQ_WARNING << "the" << type << name << "of the damaged database is not copied";
        }
    }

    // Every statement commits on its own: inside a transaction, a read that
    // met the damage makes the following writes fail. A failed salvage
    // throws the new file away as a whole.
    for (int i = 0; i < tables.size(); ++i) {
        if (!execLogged(tableStatements.at(i)) || !salvageRows(tables.at(i), count))
            return false;
        ++count.tables;
    }
    return salvageSequences() && executeAll(indexStatements);
}

bool CCreateDatabase::salvageSequences()
{
    CDBQuery read = CDBQuery::createUnprepared(QStringLiteral("SELECT name, seq FROM %1.sqlite_sequence").arg(s_Damaged));
    if (!read.execute()) {
        // No AUTOINCREMENT table, or the list is unreadable: the tables then
        // go on from their highest row.
        ZQ_WARNING << "the AUTOINCREMENT positions of the damaged database are not copied";
        return true;
    }
    while (read.next()) {
        const QString name = read.getString(QStringLiteral("name"));
        const QVariant seq = read.value(QStringLiteral("seq"));
        CDBQuery raise = CDBQuery::create(QStringLiteral("UPDATE main.sqlite_sequence SET seq = ? WHERE name = ? AND seq < ?"));
        raise.bindValue(0, seq);
        raise.bindValue(1, name);
        raise.bindValue(2, seq);
        CDBQuery add = CDBQuery::create(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) SELECT ?, ? WHERE NOT "
                                                       "EXISTS (SELECT 1 FROM main.sqlite_sequence WHERE name = ?)"));
        add.bindValue(0, name);
        add.bindValue(1, seq);
        add.bindValue(2, name);
        if (!raise.execute() || !add.execute())
            return false;
    }
    return true;
}

CCreateDatabase::ReadResult CCreateDatabase::firstRowid(const QString &table, qint64 from, qint64 &rowid, bool &found)
{
    CDBQuery query = CDBQuery::createUnprepared(
        QStringLiteral("SELECT rowid FROM %1 WHERE rowid >= %2 ORDER BY rowid LIMIT 1").arg(damagedRows(table)).arg(from));
    if (!query.execute())
        return resultOf(query);
    found = query.next();
    if (found)
        rowid = query.value(0).toLongLong();
    return RR_Done;
}

CCreateDatabase::ReadResult CCreateDatabase::chunkEnd(const QString &table, qint64 from, qint64 &end, int &rows)
{
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT MAX(r), COUNT(*) FROM (SELECT rowid AS r FROM %1 "
                                                               "WHERE rowid >= %2 ORDER BY rowid LIMIT %3)")
                                                    .arg(damagedRows(table))
                                                    .arg(from)
                                                    .arg(ChunkRows));
    if (!query.execute() || !query.next())
        return resultOf(query);
    end = query.value(0).toLongLong();
    rows = query.value(1).toInt();
    return RR_Done;
}

CCreateDatabase::ReadResult CCreateDatabase::copyRows(const QString &table, const QString &columns, qint64 from,
                                                      int rows, int &copied)
{
    // A limit, not a range: a range scan reads the row after its last one,
    // which may be on the damaged page. A single row is read by its id alone.
    // Row ids are numbers written into the text: these statements are not
    // worth a place in the cache of prepared statements.
    const QString condition = rows == 1 ? QStringLiteral("rowid = %1").arg(from)
                                        : QStringLiteral("rowid >= %1 ORDER BY rowid LIMIT %2").arg(from).arg(rows);
    CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM %3 WHERE %4")
                                                    .arg(CDBGlobal::quoteIdentifier(table), columns, damagedRows(table),
                                                         condition));
    if (!query.execute())
        return resultOf(query);
    copied = query.rowsAffected();
    return RR_Done;
}

CCreateDatabase::ReadResult CCreateDatabase::skipDamage(const QString &table, qint64 &from)
{
    // The seek from "from" meets a damaged page. Find the least start above it
    // whose seek reads: double the step, then halve back.
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    qint64 bad = from;
    qint64 step = 1;
    qint64 good = 0;
    for (;;) {
        good = bad > top - step ? top : bad + step;
        qint64 rowid = 0;
        bool found = false;
        const ReadResult result = firstRowid(table, good, rowid, found);
        if (result == RR_Failed)
            return RR_Failed;
        if (result == RR_Done)
            break;
        if (good == top)
            return RR_Damaged;
        bad = good;
        step = step > top / 2 ? top : step * 2;
    }
    while (good - bad > 1) {
        const qint64 middle = bad + (good - bad) / 2;
        qint64 rowid = 0;
        bool found = false;
        const ReadResult result = firstRowid(table, middle, rowid, found);
        if (result == RR_Failed)
            return RR_Failed;
        (result == RR_Damaged ? bad : good) = middle;
    }
    from = good;
    return RR_Done;
}

bool CCreateDatabase::salvageRows(const QString &table, SalvageCount &count)
{
    bool ok = false;
    const QStringList names = columnNames(damagedTable(table), ok);
    if (!ok || names.isEmpty())
        return false;
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(CDBGlobal::quoteIdentifier(name));
    const QString columns = quoted.join(QLatin1Char(','));

    constexpr qint64 top = std::numeric_limits<qint64>::max();
    qint64 from = std::numeric_limits<qint64>::min();
    for (;;) {
        qint64 first = 0;
        bool found = false;
        ReadResult result = firstRowid(table, from, first, found);
        if (result == RR_Failed)
            return false;
        if (result == RR_Damaged) {
            ++count.stretches;
            result = skipDamage(table, from);
            if (result == RR_Failed)
                return false;
            if (result == RR_Damaged)
                break;
            continue;
        }
        if (!found)
            break;
        qint64 last = first;
        int rows = 1;
        if (chunkEnd(table, first, last, rows) == RR_Failed)
            return false;
        int copied = 0;
        result = copyRows(table, columns, first, rows, copied);
        if (result == RR_Damaged && rows > 1) {
            // Some row of the chunk does not read: this one alone.
            last = first;
            result = copyRows(table, columns, first, 1, copied);
        }
        if (result == RR_Failed)
            return false;
        if (result == RR_Damaged) {
            last = first;
            ++count.lostRows;
        }
        count.rows += copied;
        if (last == top)
            break;
        from = last + 1;
    }
    return true;
}
