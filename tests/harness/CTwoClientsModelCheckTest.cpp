// The randomized model check with two clients through Apache WebDAV: the
// seeded steps of tests/sync/CSyncModel.h done on both sides, each side now
// and then offline for a batch. After every quiet point (both online,
// nothing waiting to be sent or applied on either side) both folders hold
// the same tree, apart from files left in conflict, where each side keeps
// its own edit, and names whose entries clash, where each side shows one
// of them (not always the same one); no content a side's folder
// held at the end of a batch is lost (it is in a folder or a stored version
// of either side: conflict copies count as kept); and after a batch of one
// side only, both folders are as that side's steps left it.
//
// Environment:
//   KL_MODEL_SEEDS  seeds to run: "1-20", "3,17" (default: the CI set)
//   KL_MODEL_STEPS  steps per seed (default 24)
//   KL_MODEL_OPS    a file of step lines (as a failure prints them) to replay
//   KL_MODEL_VERBOSE print the steps of every run
//   KL_MODEL_QUIET_MS how long the folders may take to agree (default 240000;
//                    shorter to reduce a failing run by hand)

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <memory>

#include "../sync/CSyncModel.h"
#include "CApacheDavServer.h"
#include "CTestEnvironment.h"
#include "CTwoClientsFixture.h"

namespace {

const int DefaultSteps = 24;
const int DefaultQuietTimeoutMs = 240000;

int quietTimeoutMs()
{
    return qEnvironmentVariableIsSet("KL_MODEL_QUIET_MS") ? qEnvironmentVariableIntValue("KL_MODEL_QUIET_MS")
                                                           : DefaultQuietTimeoutMs;
}
// Flags of a file row.
const qint64 Trashed = 0x2;
const qint64 Visible = 0x4;
const qint64 VersionConflict = 0x8;
const qint64 NameConflict = 0x10;

void print(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

void pause(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QThread::msleep(quint32(qBound<qint64>(1, deadline.remainingTime(), 50)));
}

// The tree of a Space folder, its own cache folder and the folder's
// decoration left out.
QMap<QString, QByteArray> spaceTree(const QString &root)
{
    QMap<QString, QByteArray> tree = CSyncModel::readTree(root, QStringLiteral(".tmp$"));
    tree.remove(QStringLiteral(".directory"));
    return tree;
}

// The model of a tree: new identities for what the folder holds.
CSyncModel modelOf(const QMap<QString, QByteArray> &tree)
{
    CSyncModel model;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (it.value() == "<folder>")
            model.add(it.key(), CSyncModel::Dir);
        else
            model.add(it.key(), CSyncModel::File, it.value());
    }
    return model;
}

// One step of a run: a side goes offline, or a side does a step
// ("A: offline", "B: rename d1 d2 0 7"), as a failure prints it.
struct CSideStep
{
    bool onA = true;
    bool offline = false;
    CModelOp op;

    QString text() const
    {
        return QStringLiteral("%1: %2").arg(onA ? "A" : "B", offline ? QStringLiteral("offline") : op.text());
    }

    static bool parse(const QString &line, CSideStep *step)
    {
        const QString text = line.trimmed();
        if (text.size() < 3 || (!text.startsWith(QLatin1String("A: ")) && !text.startsWith(QLatin1String("B: "))))
            return false;
        step->onA = text.at(0) == QLatin1Char('A');
        const QString rest = text.mid(3);
        step->offline = rest == QLatin1String("offline");
        return step->offline || CModelOp::parse(rest, &step->op);
    }

    // Lines a run printed: steps the folder refused then are left out.
    static QList<CSideStep> parseList(const QStringList &lines, bool *ok)
    {
        QList<CSideStep> steps;
        *ok = true;
        for (const QString &line : lines) {
            if (line.contains(QLatin1String("(not done")))
                continue;
            CSideStep step;
            *ok = *ok && parse(line, &step);
            steps << step;
        }
        return steps;
    }
};

} // namespace

class CTwoClientsModelCheckTest : public QObject
{
    Q_OBJECT

    CApacheDavServer m_Dav { false };
    QString m_Server;
    // Each seed on a Space of its own, so that a failing seed leaves the
    // next one nothing.
    std::unique_ptr<CTwoClientsFixture> m_F;
    int m_TotalSteps = 0;
    int m_TotalSeeds = 0;
    // The names in a clash at the last quiet point: the entry a side did
    // not show there comes back once the one it showed leaves, which a
    // batch of one side alone does not tell from its steps.
    QSet<QString> m_ClashesBefore;

    // Marks of either side: files left in conflict ("d1/a.txt"), and names
    // of entries that clash by letter case or by name ("d1/x", folded to
    // lower case). Which entry of a clashing name a member shows depends on
    // the order in which it met them, so the members may differ there.
    struct CMarks
    {
        QSet<QString> conflicts;
        QSet<QString> clashes;
    };

    CMarks marks()
    {
        CMarks found;
        for (CHarnessProcess *client : { &m_F->a(), &m_F->b() }) {
            for (const QVariantList &row : CTwoClientsFixture::rows(*client, QStringLiteral("SELECT Path, Name, Flags FROM tbl_file"))) {
                const qint64 flags = row.at(2).toLongLong();
                if ((flags & (Trashed | Visible)) != Visible || (flags & (VersionConflict | NameConflict)) == 0)
                    continue;
                QString folder = row.at(0).toString().remove(QChar(0));
                while (folder.startsWith(QLatin1Char('/')))
                    folder.remove(0, 1);
                while (folder.endsWith(QLatin1Char('/')))
                    folder.chop(1);
                const QString key = CSyncModel::join(folder, row.at(1).toString());
                if (flags & VersionConflict)
                    found.conflicts << key;
                if (flags & NameConflict)
                    found.clashes << key.toLower();
            }
        }
        return found;
    }

    // Nothing waits to be sent or applied on either side: what one side
    // did has reached the other (a change that leaves the tree as it is, a
    // folder made again at its own name, still counts).
    // What still waits to be sent or applied ("A: 2 in tbl_eventin"), or
    // nothing.
    QString whatWaits()
    {
        static const char *const tables[] = { "tbl_eventfs", "tbl_eventfsdelayed", "tbl_eventout", "tbl_transferout",
                                              "tbl_eventin", "tbl_transferin",     "tbl_transferload" };
        QStringList waiting;
        for (CHarnessProcess *client : { &m_F->a(), &m_F->b() }) {
            const QString side = client == &m_F->a() ? QStringLiteral("A") : QStringLiteral("B");
            for (const char *table : tables) {
                bool ok = false;
                const QList<QVariantList> rows = CTwoClientsFixture::rows(
                    *client, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)), &ok);
                if (!ok || rows.isEmpty())
                    waiting << QStringLiteral("%1: %2 unreadable").arg(side, QLatin1String(table));
                else if (rows.first().value(0).toLongLong() != 0)
                    waiting << QStringLiteral("%1: %2 in %3")
                                   .arg(side)
                                   .arg(rows.first().value(0).toLongLong())
                                   .arg(QLatin1String(table));
            }
        }
        return waiting.join(QStringLiteral(", "));
    }

    QSet<QByteArray> storedContents()
    {
        QSet<QByteArray> digests;
        for (CHarnessProcess *client : { &m_F->a(), &m_F->b() }) {
            for (const QVariantList &row : CTwoClientsFixture::rows(*client, QStringLiteral("SELECT Fingerprint FROM tbl_version")))
                digests << row.at(0).toByteArray();
        }
        return digests;
    }

    // The tree with the files in conflict left out, and a clashing name
    // standing for whichever entry a side shows there (what lies below it
    // left out): each side still shows one.
    static QMap<QString, QByteArray> without(QMap<QString, QByteArray> tree, const CMarks &marks)
    {
        // A file in conflict at a clashing name is the entry a side shows
        // there like any other: taken out on the side that shows it, while
        // the other side shows the other entry of the clash, the members
        // seemed to differ by the clash's name.
        for (const QString &key : marks.conflicts) {
            bool inClash = false;
            for (const QString &clash : marks.clashes)
                inClash = inClash || key.toLower() == clash || CSyncModel::isBelow(key.toLower(), clash);
            if (!inClash)
                tree.remove(key);
        }
        if (marks.clashes.isEmpty())
            return tree;
        QMap<QString, QByteArray> masked;
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            const QString folded = it.key().toLower();
            QString below;
            for (const QString &clash : marks.clashes) {
                if (folded == clash || CSyncModel::isBelow(folded, clash))
                    below = clash;
            }
            if (below.isEmpty())
                masked.insert(it.key(), it.value());
            else if (folded == below)
                masked.insert(folded, "<name clash>");
        }
        return masked;
    }

    // The tree without the names given (folded to lower case) and what
    // lies below them.
    static QMap<QString, QByteArray> withoutNames(QMap<QString, QByteArray> tree, const QSet<QString> &names)
    {
        for (auto it = tree.begin(); it != tree.end();) {
            const QString folded = it.key().toLower();
            bool named = false;
            for (const QString &name : names)
                named = named || folded == name || CSyncModel::isBelow(folded, name);
            it = named ? tree.erase(it) : it + 1;
        }
        return tree;
    }

    // Both online and in step; the faults seen.
    QStringList quietPoint(const CSyncModel &modelA, const CSyncModel &modelB, bool onlyA, bool onlyB)
    {
        QStringList faults;
        // What the folders hold at the end of the batch (the other side's
        // changes may have arrived meanwhile: the folder, not the steps,
        // tells what a side held).
        const QMap<QString, QByteArray> endA = spaceTree(m_F->rootA());
        const QMap<QString, QByteArray> endB = spaceTree(m_F->rootB());
        for (CHarnessProcess *client : { &m_F->a(), &m_F->b() }) {
            if (client->command(QStringLiteral("online")) != QLatin1String("ok"))
                faults << QStringLiteral("a client did not go online");
        }
        // Settled: nothing waits, and the same tree outside the conflicts for
        // a few syncs in a row.
        int same = 0;
        QMap<QString, QByteArray> treeA;
        QMap<QString, QByteArray> treeB;
        CMarks conflicts;
        QString waiting;
        const bool settled = m_F->waitUntil(
            [&] {
                waiting = whatWaits();
                if (!waiting.isEmpty()) {
                    same = 0;
                    return false;
                }
                conflicts = marks();
                treeA = spaceTree(m_F->rootA());
                treeB = spaceTree(m_F->rootB());
                same = without(treeA, conflicts) == without(treeB, conflicts) ? same + 1 : 0;
                return same >= 4;
            },
            quietTimeoutMs());
        if (!settled && !waiting.isEmpty()) {
            faults << QStringLiteral("events still wait to be sent or applied (%1)").arg(waiting);
            return faults;
        }
        if (!settled) {
            faults << QStringLiteral("the folders differ: ")
                    + CSyncModel::treeDifference(without(treeA, conflicts), without(treeB, conflicts));
            return faults;
        }
        // No content a folder held at the end of the batch is lost.
        QSet<QByteArray> kept = storedContents();
        for (const QByteArray &content : treeA)
            kept << CSyncModel::md5(content);
        for (const QByteArray &content : treeB)
            kept << CSyncModel::md5(content);
        for (const QMap<QString, QByteArray> *end : { &endA, &endB }) {
            for (auto it = end->cbegin(); it != end->cend(); ++it) {
                if (it.value() != "<folder>" && !kept.contains(CSyncModel::md5(it.value())))
                    faults << QStringLiteral("the content of %1 on %2 is lost").arg(it.key(), end == &endA ? "A" : "B");
            }
        }
        const QSet<QString> clashesBefore = m_ClashesBefore;
        m_ClashesBefore = conflicts.clashes;
        if (onlyA || onlyB) {
            // A file left in conflict keeps each side's own edit.
            const QString difference = CSyncModel::treeDifference(
                withoutNames(without((onlyA ? modelA : modelB).expectedTree(), conflicts), clashesBefore),
                withoutNames(without(treeA, conflicts), clashesBefore));
            if (!difference.isEmpty())
                faults << QStringLiteral("after a batch of %1 alone the folders are not as its steps left them: %2")
                              .arg(onlyA ? "A" : "B", difference);
        }
        return faults;
    }

    // One run: the seed's steps, or the steps given. Empty when it passed,
    // else the faults and the steps that reproduce them.
    QString run(quint32 seed, int steps, QList<CSideStep> given = {})
    {
        // Given steps end at a quiet point.
        if (!given.isEmpty() && (given.last().offline || given.last().op.kind != CModelOp::Quiet))
            given << CSideStep();
        CModelGenerator::Mix mix;
        mix.badNames = false;
        mix.longNames = false;
        mix.appendWhile = false;
        mix.special = false;
        CModelGenerator generatorA(seed * 2 + 1, mix);
        CModelGenerator generatorB(seed * 2 + 2, mix);
        QRandomGenerator sides(seed);
        CSyncModel modelA = modelOf(spaceTree(m_F->rootA()));
        CSyncModel modelB = modelOf(spaceTree(m_F->rootB()));
        QStringList done;
        QStringList faults;
        bool usedA = false;
        bool usedB = false;
        bool batchStart = true;
        const int count = given.isEmpty() ? steps + 1 : given.size();
        for (int step = 1, next = 0; step <= count && faults.isEmpty(); ++step) {
            if (batchStart && given.isEmpty()) {
                batchStart = false;
                for (CHarnessProcess *client : { &m_F->a(), &m_F->b() }) {
                    if (sides.bounded(100) < 35) {
                        client->command(QStringLiteral("offline"));
                        done << QStringLiteral("%1: offline").arg(client == &m_F->a() ? "A" : "B");
                    }
                }
            }
            CSideStep side;
            if (!given.isEmpty()) {
                side = given.at(next++);
                done << side.text();
                if (side.offline) {
                    (side.onA ? m_F->a() : m_F->b()).command(QStringLiteral("offline"));
                    continue;
                }
            } else {
                side.onA = sides.bounded(2) == 0;
                side.op = step > steps ? CModelOp()
                                       : (side.onA ? generatorA : generatorB).next(side.onA ? modelA : modelB,
                                                                                    int(seed) * 10000 + step);
                if (side.op.kind == CModelOp::Restart || side.op.kind == CModelOp::AppendWhile)
                    side.op.kind = CModelOp::Wait;
                done << side.text();
            }
            const bool onA = side.onA;
            CSyncModel &model = onA ? modelA : modelB;
            const CModelOp &op = side.op;
            if (op.kind == CModelOp::Quiet) {
                faults << quietPoint(modelA, modelB, usedA && !usedB, usedB && !usedA);
                modelA = modelOf(spaceTree(m_F->rootA()));
                modelB = modelOf(spaceTree(m_F->rootB()));
                usedA = usedB = false;
                batchStart = true;
                continue;
            }
            if (op.kind == CModelOp::Wait) {
                pause(op.n);
                continue;
            }
            QString why;
            if (!model.apply(op, onA ? m_F->rootA() : m_F->rootB(), &why)) {
                // The folder changed under the steps: the other side's
                // changes arrived meanwhile. The step is left out.
                done.last() += QStringLiteral(" (not done: %1)").arg(why);
                model = modelOf(spaceTree(onA ? m_F->rootA() : m_F->rootB()));
                continue;
            }
            (onA ? usedA : usedB) = true;
        }
        print(QStringLiteral("seed %1: %2 steps, %3 faults").arg(seed).arg(done.size()).arg(faults.size()));
        if (qEnvironmentVariableIsSet("KL_MODEL_VERBOSE"))
            print(done.join(QLatin1Char('\n')));
        m_TotalSteps += done.size();
        ++m_TotalSeeds;
        if (faults.isEmpty())
            return QString();
        const QString replay = given.isEmpty()
            ? QStringLiteral("seed %1 (KL_MODEL_SEEDS=%1 KL_MODEL_STEPS=%2 replay it, or these steps in a file named "
                             "by KL_MODEL_OPS)")
                  .arg(seed)
                  .arg(steps)
            : QStringLiteral("the steps given");
        return QStringLiteral("%1:\n  %2\nafter the steps:\n%3")
            .arg(replay, faults.join(QLatin1String("\n  ")), done.join(QLatin1Char('\n')));
    }

    // A fresh Space for a run, removed from the server after it.
    QString runOnFreshSpace(quint32 seed, int steps, const QList<CSideStep> &given = {})
    {
        m_F.reset(new CTwoClientsFixture);
        m_ClashesBefore.clear();
        if (!m_F->setUp(m_Server))
            return QStringLiteral("the clients were not set up: ") + m_F->errorText();
        QString failure = run(seed, steps, given);
        if (!m_F->quit())
            failure += QStringLiteral("\na client did not end cleanly: ") + m_F->errorText();
        m_F.reset();
        // The next run's Space takes the name on the server again.
        if (!QDir(m_Dav.shareFolder() + QStringLiteral("/Work")).removeRecursively())
            failure += QStringLiteral("\nthe Space's folder on the server could not be removed");
        return failure;
    }

private slots:
    void initTestCase()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        m_Server = QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav"));
    }

    void cleanupTestCase()
    {
        print(QStringLiteral("two-client model check: %1 seeds, %2 steps").arg(m_TotalSeeds).arg(m_TotalSteps));
    }

    // What the check leaves out of each side's folder before comparing: a
    // file in conflict, and what a clashing name stands for.
    void maskedTrees_data()
    {
        QTest::addColumn<QStringList>("treeA");
        QTest::addColumn<QStringList>("treeB");
        QTest::addColumn<QStringList>("conflicts");
        QTest::addColumn<QStringList>("clashes");
        QTest::addColumn<bool>("same");
        QTest::newRow("a conflicted file shown at a clashing name, the other entry on the other side")
            << QStringList { "Notes.md" } << QStringList { "notes.md" } << QStringList { "Notes.md" }
            << QStringList { "notes.md" } << true;
        QTest::newRow("a conflicted file in a clashing folder")
            << QStringList { "D1", "D1/a.txt" } << QStringList { "d1" } << QStringList { "D1/a.txt" }
            << QStringList { "d1" } << true;
        QTest::newRow("a conflicted file outside any clash") << QStringList { "a.txt" } << QStringList {}
                                                              << QStringList { "a.txt" } << QStringList {} << true;
        QTest::newRow("a clashing name one side shows nothing at")
            << QStringList { "Notes.md" } << QStringList {} << QStringList { "Notes.md" }
            << QStringList { "notes.md" } << false;
    }

    void maskedTrees()
    {
        QFETCH(QStringList, treeA);
        QFETCH(QStringList, treeB);
        QFETCH(QStringList, conflicts);
        QFETCH(QStringList, clashes);
        QFETCH(bool, same);
        const auto tree = [](const QStringList &keys) {
            QMap<QString, QByteArray> entries;
            for (const QString &key : keys)
                entries.insert(key, "x");
            return entries;
        };
        CMarks marks;
        marks.conflicts = QSet<QString>(conflicts.cbegin(), conflicts.cend());
        marks.clashes = QSet<QString>(clashes.cbegin(), clashes.cend());
        QCOMPARE(without(tree(treeA), marks) == without(tree(treeB), marks), same);
    }

    void randomSteps()
    {
        const QList<quint32> seeds = qEnvironmentVariableIsSet("KL_MODEL_SEEDS")
            ? parseModelSeeds(qEnvironmentVariable("KL_MODEL_SEEDS"))
            : QList<quint32> { 1, 2 };
        const int steps = qEnvironmentVariableIsSet("KL_MODEL_STEPS") ? qEnvironmentVariableIntValue("KL_MODEL_STEPS")
                                                                       : DefaultSteps;
        QStringList failures;
        for (quint32 seed : seeds) {
            const QString failure = runOnFreshSpace(seed, steps);
            if (!failure.isEmpty()) {
                print(failure);
                failures << QString::number(seed);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("failing seeds: ") + failures.join(QLatin1Char(','))));
    }

    // Faults the random steps found, as the few steps that show them.
    void regressions_data()
    {
        QTest::addColumn<QStringList>("steps");
        // One side removes or renames a folder while the other creates in it.
        QTest::newRow("a folder removed offline while the other side creates in it")
            << QStringList { "A: mkdir d1 - 0 1",        "A: create d1/a.txt - 100 2", "A: quiet - - 0 3",
                             "A: offline",               "A: delete d1 - 0 4",         "B: mkdir d1/e1 - 0 5",
                             "B: create d1/b.txt - 120 6", "B: quiet - - 0 7" };
        QTest::newRow("a folder removed and made again while the other side creates in it")
            << QStringList { "A: mkdir D2 - 0 1",      "A: mkdir D2/d1 - 0 2",        "A: create D2/d1/e - 100 3",
                             "A: quiet - - 0 4",       "B: create D2/b.txt - 215 5", "B: mkdir D2/d1/d1 - 0 6",
                             "A: reuse D2 D2 0 7",     "A: quiet - - 0 8" };
        QTest::newRow("a folder removed offline while the other side creates two folders down")
            << QStringList { "A: mkdir d1 - 0 1",           "A: mkdir d1/d2 - 0 2",    "A: create d1/d2/a.txt - 100 3",
                             "A: quiet - - 0 4",            "B: offline",              "B: delete d1 - 0 5",
                             "A: create d1/d2/b.txt - 120 6", "A: mkdir d1/d2/x - 0 7", "A: quiet - - 0 8" };
        QTest::newRow("a folder renamed offline while the other side creates in it")
            << QStringList { "A: mkdir d1 - 0 1",   "A: create d1/a.txt - 100 2",  "A: quiet - - 0 3",
                             "A: offline",          "A: rename d1 d2 0 4",         "B: create d1/b.txt - 120 5",
                             "B: mkdir d1/e1 - 0 6", "B: quiet - - 0 7" };
        // Both sides rename a folder in letter case to the same name, one of
        // them offline after making folders in it: the other side holds them
        // in its renamed folder already, and the first side's moves of them
        // to that very place leave them there.
        QTest::newRow("a folder renamed in letter case on both sides, one side making folders in it first")
            << QStringList { "A: mkdir D2 - 0 1",          "A: quiet - - 0 2",       "A: offline",
                             "B: offline",                 "B: rename D2 d2 0 3",    "A: mkdir D2/5Docs - 0 4",
                             "A: mkdir D2/5Docs/0e1 - 0 5", "A: wait - - 3000 6",    "A: rename D2 d2 0 7",
                             "A: quiet - - 0 8" };
        // One side renames in letter case a folder holding a folder that
        // holds an empty one: the other side renames it in place, and the
        // moves of the folders inside that follow must leave them there.
        QTest::newRow("a folder holding folders renamed in letter case")
            << QStringList { "A: mkdir e1 - 0 1", "A: mkdir e1/e1 - 0 2", "A: mkdir e1/e1/7x - 0 3",
                             "A: quiet - - 0 4",  "B: rename e1 E1 0 5",  "B: quiet - - 0 6" };
        // A folder renamed in letter case only on one side while the other
        // creates in it under its old name and removes it.
        QTest::newRow("a folder renamed in letter case offline while the other side creates in it and removes it")
            << QStringList { "A: mkdir e1 - 0 1",         "A: quiet - - 0 2",         "A: offline",
                             "A: rename e1 E1 0 3",       "B: wait - - 2668 4",       "B: create f.txt - 311 5",
                             "B: create e1/b.txt - 246 6", "B: mkdir x - 0 7",         "B: wait - - 2826 8",
                             "A: create d.dat - 386 9",   "B: delete e1 - 0 10",      "A: mkdir x - 0 11",
                             "B: quiet - - 0 12" };
        QTest::newRow("a folder renamed on both sides, one offline")
            << QStringList { "A: mkdir d1 - 0 1",   "A: create d1/a.txt - 100 2",   "A: quiet - - 0 3",
                             "B: offline",          "A: rename d1 d2 0 4",          "B: rename d1 e1 0 5",
                             "B: create e1/b.txt - 120 6", "B: quiet - - 0 7" };
        // A file left in conflict keeps its mark where it is renamed.
        QTest::newRow("a file in conflict renamed on both sides, both offline")
            << QStringList { "A: create a.txt - 100 1", "A: quiet - - 0 2",        "A: offline",
                             "A: append a.txt - 30 3",  "B: append a.txt - 40 4",  "A: quiet - - 0 5",
                             "A: offline",              "B: offline",              "A: rename a.txt b.txt 0 6",
                             "B: rename a.txt c.txt 0 7", "A: quiet - - 0 8" };
        // Both sides rename one file at once, A onto the name of a file B
        // has just made, and B renames both files again in letter case: B
        // applies A's rename before its scan has seen these renames, which
        // the scan must still find as renames, not as new files.
        QTest::newRow("a file renamed on both sides onto a name the other side renames in letter case")
            << QStringList { "B: create g.bin - 111 1",      "B: quiet - - 0 2",           "A: offline",
                             "B: create a.txt - 164 3",      "B: wait - - 2319 4",         "B: rename g.bin c.log 0 5",
                             "B: create b.txt - 196 6",      "B: replace b.txt a.txt 0 7", "A: rename g.bin a.txt 0 8",
                             "B: wait - - 611 9",            "B: wait - - 1815 10",        "B: rename a.txt A.txt 0 11",
                             "A: write a.txt - 160 12",      "B: rename c.log C.log 0 13", "B: mkdir d2 - 0 14",
                             "B: wait - - 515 15",           "B: quiet - - 0 16" };
        // A folder renamed on one side and made anew at its name on the
        // other, which then renames it in letter case and makes it anew
        // again: the name's clash ends when the old folder goes to the
        // trash, even where that step stopped once between clearing the
        // folder's row and judging the name.
        QTest::newRow("a folder renamed while the other side makes it anew and renames it in letter case")
            << QStringList { "A: mkdir 5d2 - 0 1",    "A: quiet - - 0 2",         "B: offline",
                             "A: rename 5d2 1d1 0 3", "B: reuse 5d2 5d2 0 4",     "B: quiet - - 0 5",
                             "A: offline",            "B: rename 5d2 5D2 0 6",    "B: reuse 5D2 5D2 0 7",
                             "B: create 1d1/2Notes.md - 246 8", "B: quiet - - 0 9" };
        // The same while the first side makes a folder offline: its scan
        // comes with the other side's events, and its task may yield while
        // the clash there settles.
        QTest::newRow("a folder renamed while the other side makes it anew in letter case, the first side busy")
            << QStringList { "A: mkdir 5d2 - 0 1",    "A: quiet - - 0 2",         "B: offline",
                             "A: rename 5d2 1d1 0 3", "B: reuse 5d2 5d2 0 4",     "B: quiet - - 0 5",
                             "A: offline",            "B: rename 5d2 5D2 0 6",    "B: reuse 5D2 5D2 0 7",
                             "B: create 1d1/2Notes.md - 246 8", "B: wait - - 1764 9", "A: mkdir q - 0 10",
                             "B: wait - - 1028 11",   "A: quiet - - 0 12" };
        // A folder renamed on one side and renamed back in letter case on
        // the other: the rows below it meet the hidden rows its first
        // rename left, and what is made in it afterwards still arrives.
        QTest::newRow("a folder renamed in letter case and back on the other side")
            << QStringList { "A: mkdir d1 - 0 1",           "A: mkdir d1/x - 0 2",        "A: create d1/x/a.txt - 100 3",
                             "A: quiet - - 0 4",            "A: rename d1 D1 0 5",        "A: quiet - - 0 6",
                             "B: rename D1 d1 0 7",         "B: quiet - - 0 8",           "A: create d1/x/b.txt - 120 9",
                             "B: create d1/x/c.txt - 130 10", "B: quiet - - 0 11" };
        // B, offline, renames a folder away and makes one under its name in
        // another letter case, while A makes the folder anew and a folder
        // with a file in it: on B the new folder is not the one A meant, so
        // A's folder brings the old one back beside it, as on A. Taken into
        // the other folder, it stayed there on B alone once A's folder was
        // removed.
        QTest::newRow("a folder renamed away offline and made in another letter case while the other side makes in it")
            << QStringList { "A: mkdir docs - 0 1",           "A: quiet - - 0 2",        "B: offline",
                             "B: rename docs e1 0 3",         "B: mkdir Docs - 0 4",     "A: reuse docs docs 0 5",
                             "A: mkdir docs/1d2 - 0 6",       "A: wait - - 3000 7",
                             "A: create docs/1d2/g.bin - 100 8", "A: wait - - 8000 9",   "B: quiet - - 0 10",
                             "A: delete docs - 0 11",         "B: delete docs - 0 12",   "A: quiet - - 0 13" };
        // A folder renamed in letter case offline while the other side makes
        // a folder in it and renames that: the new folder lands in the
        // renamed one on the first side and leaves it with the rename.
        QTest::newRow("a folder made and renamed in a folder the other side renamed in letter case offline")
            << QStringList { "A: mkdir x - 0 1",          "A: quiet - - 0 2",   "A: offline",
                             "A: rename x X 0 3",         "A: wait - - 5000 4", "B: mkdir x/e1 - 0 5",
                             "B: wait - - 6000 6",        "B: rename x/e1 x/9e1 0 7", "B: wait - - 6000 8",
                             "A: quiet - - 0 9" };
        // A folder removed and made anew on one side, then renamed in letter
        // case, while the other side edits in the old one: both sides hold
        // both folders, so that when the first side's edits meet the other
        // side's removal of the new one, the sides agree on the name.
        QTest::newRow("a folder made anew and renamed in letter case while the other side edits in the old one")
            << QStringList { "B: mkdir x - 0 1",            "B: mkdir x/x - 0 2",         "B: create x/x/a.txt - 72 3",
                             "B: quiet - - 0 4",            "A: offline",                 "B: offline",
                             "A: create x/f.txt - 222 5",   "A: write x/x/a.txt - 255 6", "B: reuse x x 0 7",
                             "B: rename x X 0 8",           "B: create X/g.bin - 154 9",  "A: quiet - - 0 10",
                             "A: offline",                  "B: offline",                 "B: create X/b.txt - 81 11",
                             "A: reuse X d2 0 12",          "A: quiet - - 0 13" };
        // A folder removed offline while the other side edits a file in it
        // and moves another one into it: the removal of the edited file waits
        // on that side, and the folder, made again by the first side for the
        // file moved into it, must not go with it.
        QTest::newRow("a folder removed offline while the other side edits in it and moves a file into it")
            << QStringList { "B: mkdir d2 - 0 1",           "B: mkdir d2/d2 - 0 2",
                             "B: mkdir d2/d2/Docs - 0 3",    "B: quiet - - 0 4",
                             "A: create d2/3d.dat - 165 5",  "A: quiet - - 0 6",
                             "A: create d2/d2/Docs/d.dat - 411 7", "A: create d2/d2/Docs/e - 125 8",
                             "B: quiet - - 0 9",             "B: offline",
                             "A: wait - - 1454 10",          "A: append d2/d2/Docs/e - 271 11",
                             "A: rename d2/3d.dat d2/d2/Docs/2c.log 0 12", "B: delete d2/d2/Docs - 0 13",
                             "B: wait - - 2819 14",          "B: rename d2/3d.dat d2/d2/a.txt 0 15",
                             "B: delete d2/d2/a.txt - 0 16", "A: truncate d2/d2/Docs/d.dat - 29 17",
                             "A: quiet - - 0 18" };
        // A folder removed on one side while the other moves a file out of
        // it, edits it and fills the folder again: there the removal of the
        // file waits (the folder holds new files), and the side's own move,
        // read back after it, must wait too, so that it brings the edited
        // file back as on the first side instead of the removal trashing it.
        QTest::newRow("a folder removed while the other side moves a file out of it and edits it")
            << QStringList { "A: mkdir d2 - 0 1",        "A: create d2/f.txt - 293 2", "A: quiet - - 0 3",
                             "A: wait - - 1534 4",       "A: delete d2 - 0 5",         "B: create d2/b.txt - 225 6",
                             "B: rename d2/f.txt g.bin 0 7", "B: write g.bin - 155 8", "B: reuse d2 d2 0 9",
                             "B: wait - - 4000 10",      "B: create d2/3c.log - 8810 11", "B: quiet - - 0 12" };
        // The echo of a folder's creation comes back after the folder was
        // renamed here, before the scan.
        QTest::newRow("a folder made and renamed offline")
            << QStringList { "A: offline", "A: mkdir e1 - 0 1", "A: wait - - 2000 2", "A: rename e1 0d2 0 3",
                             "A: quiet - - 0 4" };
        // A file renamed on one side while the other moves it into a folder,
        // edits it, removes it and renames the folder: on the other side the
        // rename waits behind that side's own move read back, and runs in its
        // turn once the file's folder has another name, not after the
        // removal, which it undid there only.
        QTest::newRow("a file renamed while the other side moves it, removes it and renames its folder")
            << QStringList { "A: mkdir e1 - 0 1", "A: mkdir e1/Docs - 0 2", "A: mkdir 9x - 0 3",
                             "A: mkdir 9x/Docs - 0 4", "B: wait - - 2399 5", "B: create c.log - 26073 6",
                             "B: quiet - - 0 7", "A: create Notes.md - 27453 8", "B: rename c.log 9x/Docs/f.txt 0 9",
                             "B: wait - - 126 10", "A: wait - - 2105 11", "B: write 9x/Docs/f.txt - 85 12",
                             "A: truncate c.log - 24 13", "A: rename c.log d.dat 0 14",
                             "A: create 9x/Docs/g.bin - 191 15", "A: wait - - 1906 16",
                             "B: mkdir 9x/Docs/9Docs - 0 17", "B: wait - - 1867 18", "B: delete 9x/Docs/f.txt - 0 19",
                             "B: mkdir e1/Docs/x - 0 20", "A: reuse e1 x 0 21", "A: rename 9x e1 0 22",
                             "B: reuse 9x/Docs/9Docs 9x/Docs/9Docs 0 23", "A: rename Notes.md e1/Docs/e 0 24",
                             "B: rename 9x e1/Docs/Docs 0 25", "B: rename e1 Docs 0 26", "A: delete e1/Docs/e - 0 27",
                             "A: write d.dat - 525 28", "A: reuse e1/Docs e1/Docs 0 29", "A: quiet - - 0 30" };
        // A moves a folder in x, then renames x: its own move, read back,
        // needs x again. Made here to hold the move, x is not announced, or
        // it would come back on both sides after the rename.
        QTest::newRow("a folder moved inside a folder, which is then renamed")
            << QStringList { "B: mkdir d1 - 0 1", "A: mkdir x - 0 2", "A: quiet - - 0 3", "B: rename d1 x/e1 0 4",
                             "B: quiet - - 0 5", "A: rename x/e1 x/d1 0 6", "B: wait - - 2361 7",
                             "A: rename x d2 0 8", "A: quiet - - 0 9" };
        QTest::newRow("a folder moved inside a folder, which is then removed")
            << QStringList { "A: mkdir x - 0 1", "A: mkdir x/e1 - 0 2", "A: create x/f.txt - 50 3", "A: quiet - - 0 4",
                             "A: rename x/e1 x/d1 0 5", "A: wait - - 2361 6", "A: delete x - 0 7",
                             "A: quiet - - 0 8" };
        // B removes e1 while A makes in it, offline: A's own creations, read
        // back after B's removal, bring the folders back on both sides.
        QTest::newRow("a folder removed offline while the other side remakes a folder in it")
            << QStringList { "A: mkdir e1 - 0 1", "A: mkdir e1/Docs - 0 2", "A: mkdir e1/Docs/e1 - 0 3",
                             "A: mkdir e1/Docs/e1/0d2 - 0 4", "A: quiet - - 0 5", "A: offline", "B: offline",
                             "A: create e1/Notes.md - 111 6", "B: reuse e1 d2 0 7",
                             "A: reuse e1/Docs/e1 e1/Docs/e1 0 8", "A: quiet - - 0 9" };
        // B removes d2 while A makes a folder in it, which B applies before
        // its scan has told of the removal; meanwhile both make 0d2/8f.txt,
        // and B, holding A's copy, renames 0d2 and edits the file: the edit
        // is recorded as B's file, and the purge of A's file there must not
        // wait for good, holding back A's later files on B.
        QTest::newRow("a folder removed while the other side creates in it, a clashing file edited in a renamed folder")
            << QStringList { "B: mkdir d2 - 0 9310003",          "A: mkdir 0d2 - 0 9310021",
                             "B: mkdir 0d2/d1 - 0 9310027",      "A: quiet - - 0 9310008",
                             "A: create 0d2/8f.txt - 320 9310024", "B: create 0d2/8f.txt - 258 9310028",
                             "B: quiet - - 0 9310029",           "B: offline",
                             "B: create e - 257 9310032",        "A: mkdir d2/5d1 - 0 9310033",
                             "B: rename e 6d.dat 0 9310034",     "A: wait - - 2693 9310035",
                             "B: reuse d2 1e1 0 9310036",        "B: rename 0d2 e1 0 9310037",
                             "A: wait - - 1066 9310039",         "A: create 0d2/d1/c.log - 355 9310040",
                             "B: truncate e1/8f.txt - 33 9310041", "B: rename e1 d1 0 9310042",
                             "A: rename 0d2/8f.txt d2/5d1/2e 0 9310043", "B: write d1/8f.txt - 49 9310044",
                             "A: quiet - - 0 9310045" };
        // B renames a folder in letter case and moves a folder holding a
        // file into a folder in it: its events make the new name first, and
        // the file reaches A while the old name still holds the place there.
        // The file must leave its old place on A and come to the new one
        // with the rename; left behind, A's scan sent its move back.
        QTest::newRow("a folder holding a file moved into a folder renamed in letter case")
            << QStringList { "A: mkdir d1 - 0 1",         "A: mkdir d1/x - 0 2",           "A: mkdir d1/x/7x - 0 3",
                             "A: mkdir e1 - 0 4",         "A: create e1/b.txt - 100 5",    "A: quiet - - 0 6",
                             "B: rename d1/x d1/X 0 7",   "B: rename e1 d1/X/7x/1e1 0 8",  "B: quiet - - 0 9" };
        // A renames a folder in letter case offline while B makes a folder
        // in it and renames the folder above in letter case, which moves the
        // first folder along under its old name: each side finds the folder
        // the other side's move names under the letter case it has here.
        // Taken for unknown, the moves made a second folder beside it, and
        // once A removed the one it showed, the folder made in it stayed on
        // A only.
        QTest::newRow("a folder renamed in letter case while the other side renames the folder above")
            << QStringList { "A: mkdir d1 - 0 1",         "A: mkdir d1/2x - 0 2",     "A: quiet - - 0 3",
                             "A: offline",                "A: rename d1/2x d1/2X 0 4", "B: mkdir d1/2x/e1 - 0 5",
                             "B: wait - - 2500 6",        "B: rename d1 D1 0 7",      "B: wait - - 3000 8",
                             "A: quiet - - 0 9",          "A: delete D1/2x - 0 10",   "A: quiet - - 0 11" };
        // A trashes a file in a folder holding a subfolder and renames the
        // folder while B edits the file: on B the trash waits for the edit to
        // be recorded, and the rename must wait behind it, or the folder's
        // old place stays on B, emptied by the trash afterwards.
        QTest::newRow("a folder renamed after a file in it is trashed while the other side edits the file")
            << QStringList { "A: mkdir e1 - 0 1",         "A: create e1/f.txt - 100 2", "A: mkdir e1/x - 0 3",
                             "A: quiet - - 0 4",          "A: offline",                 "A: delete e1/f.txt - 0 5",
                             "A: wait - - 4900 6",        "A: rename e1 d1 0 7",        "B: append e1/f.txt - 50 8",
                             "B: quiet - - 0 9" };
        // B, offline, renames a folder to d2 and removes it, while A makes a
        // d2 of its own with a file and removes it just before B's events
        // arrive: B's move, applied on A before A's scan has told of the
        // removal, must not make d2 again there. Made again, A's scan sent
        // the removal of the file alone, and B kept A's d2.
        QTest::newRow("a folder renamed onto the name of a folder the other side removed before its scan")
            << QStringList { "A: mkdir s - 0 1",          "A: create s/G.bin - 100 2",  "A: quiet - - 0 3",
                             "B: offline",                "B: rename s d2 0 4",         "B: wait - - 3000 5",
                             "B: delete d2 - 0 6",        "A: mkdir d2 - 0 7",          "A: create d2/g.bin - 120 8",
                             "A: wait - - 6000 9",        "A: delete d2 - 0 10",        "A: quiet - - 0 11" };
    }

    void regressions()
    {
        QFETCH(QStringList, steps);
        bool ok = false;
        const QList<CSideStep> given = CSideStep::parseList(steps, &ok);
        QVERIFY(ok);
        const QString failure = runOnFreshSpace(0, given.size(), given);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void givenSteps()
    {
        if (!qEnvironmentVariableIsSet("KL_MODEL_OPS"))
            QSKIP("KL_MODEL_OPS names no file of steps");
        QStringList lines;
        QVERIFY(readGivenStepLines(&lines));
        bool ok = false;
        const QList<CSideStep> given = CSideStep::parseList(lines, &ok);
        QVERIFY(ok);
        const QString failure = runOnFreshSpace(0, given.size(), given);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

ZQ_TEST_MAIN(CTwoClientsModelCheckTest)
#include "CTwoClientsModelCheckTest.moc"
