/*
 * Drives two harness client processes, A as alice and B as bob, through sharing one Space, then
 * compares what they ended up with. Setup starts the clients, lets A create the Space, has A
 * invite bob, and joins B with the words A's create answered; each step relies on the one before.
 * After that, tests change files in the Space folders and call the wait methods, which keep both
 * clients syncing until a condition holds. Comparison works from two sources: the files on disk
 * and the rows in each client's SQLite database. A failing setup step leaves its reason in
 * m_Error.
 */
#include "CTwoClientsFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

namespace {

// The phase of a Space that takes part in the sync.
const int ActivePhase = 5;

// Names only one side holds and names whose contents differ, so a failure
// shows what is missing rather than two long lists.
QString treeDifference(const QMap<QString, QByteArray> &a, const QMap<QString, QByteArray> &b)
{
    QStringList onlyA, onlyB, differ;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (!b.contains(it.key()))
            onlyA << it.key();
        else if (b.value(it.key()) != it.value())
            differ << it.key();
    }
    // The first pass has already compared the names both sides hold, so this one looks only for
    // names missing from A. With A {x:1, y:2} and B {y:3, z:4} the text names x for A, z for B and
    // y as differing.
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!a.contains(it.key()))
            onlyB << it.key();
    return QStringLiteral("only A holds [%1], only B holds [%2], contents differ [%3]")
        .arg(onlyA.join(QLatin1Char(',')), onlyB.join(QLatin1Char(',')), differ.join(QLatin1Char(',')));
}

} // namespace

QString CTwoClientsFixture::harness()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kl_harness");
}

bool CTwoClientsFixture::setUp(const QString &serverUrl)
{
    if (!startClients() || !createSpace(serverUrl))
        return false;
    if (!m_A->command(QStringLiteral("invite %1 bob").arg(m_SpaceA)).startsWith(QLatin1String("ok"))) {
        m_Error = QStringLiteral("the invitation failed");
        return false;
    }
    // createSpace has accepted only an answer of exactly five words, so indexes 2 to 4 exist here.
    const QString joined = m_B->command(
        QStringLiteral("join Work %1 %2 %3 alice").arg(m_Created.at(2), m_Created.at(3), m_Created.at(4)));
    if (!joined.startsWith(QLatin1String("ok"))) {
        m_Error = joined + m_B->errorOutput();
        return false;
    }
    // mid(3) skips "ok ", so "ok 7" hands over id 7.
    return adoptSpaceOfB(joined.mid(3).toUInt());
}

bool CTwoClientsFixture::startClients(const std::function<void(CHarnessProcess &)> &configure)
{
    m_A.reset(new CHarnessProcess(harness(), QStringLiteral("alice"), 11, m_HomeParentA));
    m_B.reset(new CHarnessProcess(harness(), QStringLiteral("bob"), 12, m_HomeParentB));
    if (configure) {
        configure(*m_A);
        configure(*m_B);
    }
    // The || stops at the first failure: when A does not start, B is not started either. Both
    // objects exist by then, so both error outputs can be read.
    if (!m_A->start() || !m_B->start()) {
        m_Error = QStringLiteral("a client did not start: ") + m_A->errorOutput() + m_B->errorOutput();
        return false;
    }
    return true;
}

bool CTwoClientsFixture::createSpace(const QString &serverUrl)
{
    m_Created = m_A->command(QStringLiteral("create Work ") + serverUrl).split(QLatin1Char(' '));
    // The word count is checked as strictly as the "ok", because setUp later picks words out of
    // m_Created by position.
    if (m_Created.size() != 5 || m_Created.first() != QLatin1String("ok")) {
        m_Error = m_Created.join(QLatin1Char(' ')) + m_A->errorOutput();
        return false;
    }
    m_SpaceA = m_Created.at(1).toUInt();
    return true;
}

bool CTwoClientsFixture::adoptSpaceOfB(quint32 spaceID)
{
    m_SpaceB = spaceID;
    // A Space that B does not list yet yields a default pair, whose phase is not ActivePhase, so
    // the wait simply goes on.
    if (!waitUntil([this] { return m_B->spaces().value(m_SpaceB).first == ActivePhase; })) {
        m_Error = QStringLiteral("B's Space never became active: ") + m_B->errorOutput();
        return false;
    }
    // tree() answers an empty map for an empty root, so two missing folders would compare as
    // equal; they are ruled out here, before any comparison.
    if (rootA().isEmpty() || rootB().isEmpty()) {
        m_Error = QStringLiteral("a Space has no folder");
        return false;
    }
    return true;
}

bool CTwoClientsFixture::quit()
{
    // The two results are taken separately so that B is told to quit even when A failed. A client
    // that was never created counts as ended cleanly.
    const bool quitA = !m_A || m_A->quit();
    const bool quitB = !m_B || m_B->quit();
    if (!quitA)
        m_Error += m_A->errorOutput().right(2000);
    if (!quitB)
        m_Error += m_B->errorOutput().right(2000);
    return quitA && quitB;
}

bool CTwoClientsFixture::restart(CHarnessProcess &client)
{
    // The same object is started again, so the root cached under its address in m_Roots stays in
    // use.
    client.kill();
    return client.start();
}

QString CTwoClientsFixture::rootOf(CHarnessProcess &client, quint32 spaceID)
{
    // The root is asked for once per client and then kept. An empty answer is not treated as
    // cached: the next call asks again.
    QString &root = m_Roots[&client];
    if (root.isEmpty())
        root = client.spaces().value(spaceID).second;
    return root;
}

// Each round syncs A, then B, and only then tests the condition, so the condition must bear being
// run many times. With a timeout of 0 no sync happens and the condition is tested once.
bool CTwoClientsFixture::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        m_A->command(QStringLiteral("sync"));
        m_B->command(QStringLiteral("sync"));
        if (condition())
            return true;
        QThread::msleep(500);
    }
    // One last test after the deadline, so that a change landing during the final sleep still
    // counts.
    return condition();
}

// Files are compared first, then version tables. Each wait gets the full timeoutMs, so the call
// can take about twice that long.
bool CTwoClientsFixture::waitUntilInStep(QString *why, int timeoutMs)
{
    if (!waitUntil([this] { return tree(rootA()) == tree(rootB()); }, timeoutMs)) {
        *why = QStringLiteral("the Space folders differ: %1").arg(treeDifference(tree(rootA()), tree(rootB())));
        return false;
    }
    bool duplicatesA = false;
    bool duplicatesB = false;
    if (!waitUntil(
            [&] {
                // A failed read gives an empty map, and two empty maps are equal; the read flags
                // keep that from passing as agreement. They are tested after the ==, when both
                // calls have set them.
                bool readA = false;
                bool readB = false;
                return versions(*m_A, &duplicatesA, &readA) == versions(*m_B, &duplicatesB, &readB) && readA && readB;
            },
            timeoutMs)) {
        *why = QStringLiteral("the version tables differ");
        return false;
    }
    // The id lists keep repeats, so the same double entry on both sides compares as equal and has
    // to be caught separately.
    if (duplicatesA || duplicatesB) {
        *why = QStringLiteral("a version is recorded twice");
        return false;
    }
    return true;
}

QMap<QString, QByteArray> CTwoClientsFixture::tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    if (root.isEmpty())
        return files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // Only paths that begin with this prefix at the root are skipped; the same name inside a
        // subfolder is kept.
        if (relative.startsWith(QLatin1String(".tmp$")))
            continue;
        QFile file(path);
        // A file that cannot be opened keeps its place in the map under a marker, so it is neither
        // missing nor mistaken for an empty file.
        files.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

QList<QVariantList> CTwoClientsFixture::rows(CHarnessProcess &client, const QString &statement, bool *ok)
{
    QList<QVariantList> result;
    bool done = false;
    // Qt keeps connections by name, so each user gets a name of its own.
    const QString name = QStringLiteral("rows-") + client.userName();
    {
        // The inner block ends the lives of the query and the database handle before
        // removeDatabase, which needs the connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(client.databasePath());
        // Read-only opening keeps the test from altering the client's data; the busy timeout waits
        // up to ten seconds for a lock the running client holds.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open())
            qWarning("%s: %s", qPrintable(client.databasePath()), qPrintable(db.lastError().text()));
        else {
            QSqlQuery query(db);
            done = query.exec(statement);
            if (!done)
                qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            // After a failed exec, next() returns false at once, so the result stays empty and
            // only ok tells this from a statement without rows.
            while (query.next()) {
                QVariantList row;
                for (int i = 0; i < query.record().count(); ++i)
                    row << query.value(i);
                result << row;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (ok)
        *ok = done;
    return result;
}

QMap<QString, QStringList> CTwoClientsFixture::versions(CHarnessProcess &client, bool *duplicates, bool *ok)
{
    QMap<QString, QStringList> result;
    *duplicates = false;
    const QList<QVariantList> found = rows(client,
                                           QStringLiteral("SELECT f.Path, f.Name, v.GlobalID FROM tbl_version v "
                                                          "JOIN tbl_file f ON f.ID = v.FileID WHERE v.DeleterID = 0"),
                                           ok);
    for (const QVariantList &row : found) {
        // Folder texts are stored with a closing NUL.
        QString path = row.at(0).toString();
        path.remove(QChar(0));
        // A folder "/a/" and a name "b.txt" make the key "/a//b.txt". The doubled slash does no
        // harm to the comparison, as both clients' keys are built alike.
        QStringList &ids = result[path + QLatin1Char('/') + row.at(1).toString()];
        const QString id = QString::fromLatin1(row.at(2).toByteArray());
        *duplicates = *duplicates || ids.contains(id);
        ids << id;
    }
    // The statement sets no order, so the ids are sorted to make lists from two databases
    // comparable.
    for (QStringList &ids : result)
        ids.sort();
    return result;
}

bool CTwoClientsFixture::write(const QString &path, const QByteArray &content)
{
    // Missing parent folders are made first, since opening a file for writing does not create
    // them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray CTwoClientsFixture::read(const QString &path)
{
    // A missing file and an empty one both read as empty, so a wait for given content just keeps
    // trying until the file arrives.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 CTwoClientsFixture::rootFileFlags(CHarnessProcess &client, const QString &name)
{
    // The folder and name columns compare with the client's own collation,
    // so the rows are filtered here.
    const QList<QVariantList> found = rows(client, QStringLiteral("SELECT Path, Name, Flags FROM tbl_file"));
    for (const QVariantList &row : found) {
        // The closing NUL has to go before the comparison, or the stored folder would not equal
        // "/". Trashed rows match here too, unlike in fileFlags.
        if (row.at(0).toString().remove(QChar(0)) == QLatin1String("/") && row.at(1).toString() == name)
            return row.at(2).toLongLong();
    }
    return -1;
}

qint64 CTwoClientsFixture::fileFlags(CHarnessProcess &client, const QString &folder, const QString &name)
{
    const qint64 trashed = 0x2;
    const QList<QVariantList> found = rows(client, QStringLiteral("SELECT Path, Name, Flags FROM tbl_file"));
    for (const QVariantList &row : found) {
        // A row with flags 0x6 has the 0x2 bit set and is passed over, so a later row of the same
        // name with 0x4 can still be found.
        if (row.at(0).toString().remove(QChar(0)) == folder && row.at(1).toString() == name
            && (row.at(2).toLongLong() & trashed) == 0)
            return row.at(2).toLongLong();
    }
    return -1;
}

quint32 CTwoClientsFixture::printedSeed(const char *what)
{
    const quint32 seed = qEnvironmentVariableIsSet("KL_TWO_CLIENTS_SEED")
        ? quint32(qEnvironmentVariableIntValue("KL_TWO_CLIENTS_SEED"))
        : QRandomGenerator::global()->generate();
    qInfo("%s from seed %u (KL_TWO_CLIENTS_SEED=%u replays them)", what, seed, seed);
    return seed;
}
