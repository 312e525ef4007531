// The randomized model check with two clients through Apache WebDAV: the
// seeded steps of tests/sync/CSyncModel.h done on both sides, each side now
// and then offline for a batch. After every quiet point (both online, both
// synced) both folders hold the same tree, apart from files left in
// conflict, where each side keeps its own edit; no content a side's folder
// held at the end of a batch is lost (it is in a folder or a stored version
// of either side: conflict copies count as kept); and after a batch of one
// side only, both folders are as that side's steps left it.
//
// Environment:
//   KL_MODEL_SEEDS  seeds to run: "1-20", "3,17" (default: the CI set)
//   KL_MODEL_STEPS  steps per seed (default 24)

#include <QDeadlineTimer>
#include <QDir>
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
const int QuietTimeoutMs = 240000;
const qint64 VersionConflict = 0x8;

QList<quint32> parseSeeds(const QString &text)
{
    QList<quint32> seeds;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.trimmed().split(QLatin1Char('-'));
        const quint32 first = range.first().toUInt();
        const quint32 last = range.size() > 1 ? range.last().toUInt() : first;
        for (quint32 seed = first; seed <= last; ++seed)
            seeds << seed;
    }
    return seeds;
}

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

    // Files either side keeps in conflict ("d1/a.txt").
    QSet<QString> conflicted()
    {
        QSet<QString> keys;
        for (CHarnessProcess *client : { &m_F->a(), &m_F->b() }) {
            for (const QVariantList &row : CTwoClientsFixture::rows(*client, QStringLiteral("SELECT Path, Name, Flags FROM tbl_file"))) {
                if ((row.at(2).toLongLong() & VersionConflict) == 0)
                    continue;
                QString folder = row.at(0).toString().remove(QChar(0));
                while (folder.startsWith(QLatin1Char('/')))
                    folder.remove(0, 1);
                while (folder.endsWith(QLatin1Char('/')))
                    folder.chop(1);
                keys << CSyncModel::join(folder, row.at(1).toString());
            }
        }
        return keys;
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

    static QMap<QString, QByteArray> without(QMap<QString, QByteArray> tree, const QSet<QString> &keys)
    {
        for (const QString &key : keys)
            tree.remove(key);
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
        // Settled: the same tree outside the conflicts for a few syncs in a row.
        int same = 0;
        QMap<QString, QByteArray> treeA;
        QMap<QString, QByteArray> treeB;
        QSet<QString> conflicts;
        const bool settled = m_F->waitUntil(
            [&] {
                conflicts = conflicted();
                treeA = spaceTree(m_F->rootA());
                treeB = spaceTree(m_F->rootB());
                same = without(treeA, conflicts) == without(treeB, conflicts) ? same + 1 : 0;
                return same >= 4;
            },
            QuietTimeoutMs);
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
        if (onlyA || onlyB) {
            // A file left in conflict keeps each side's own edit.
            const QString difference = CSyncModel::treeDifference(
                without((onlyA ? modelA : modelB).expectedTree(), conflicts), without(treeA, conflicts));
            if (!difference.isEmpty())
                faults << QStringLiteral("after a batch of %1 alone the folders are not as its steps left them: %2")
                              .arg(onlyA ? "A" : "B", difference);
        }
        return faults;
    }

    QString run(quint32 seed, int steps)
    {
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
        for (int step = 1; step <= steps + 1 && faults.isEmpty(); ++step) {
            if (batchStart) {
                batchStart = false;
                for (CHarnessProcess *client : { &m_F->a(), &m_F->b() }) {
                    if (sides.bounded(100) < 35) {
                        client->command(QStringLiteral("offline"));
                        done << QStringLiteral("%1: offline").arg(client == &m_F->a() ? "A" : "B");
                    }
                }
            }
            const bool onA = sides.bounded(2) == 0;
            CSyncModel &model = onA ? modelA : modelB;
            CModelOp op = step > steps ? CModelOp() : (onA ? generatorA : generatorB).next(model, int(seed) * 10000 + step);
            if (op.kind == CModelOp::Restart || op.kind == CModelOp::AppendWhile)
                op.kind = CModelOp::Wait;
            done << QStringLiteral("%1: %2").arg(onA ? "A" : "B", op.text());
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
        m_TotalSteps += done.size();
        ++m_TotalSeeds;
        if (faults.isEmpty())
            return QString();
        return QStringLiteral("seed %1 (KL_MODEL_SEEDS=%1 KL_MODEL_STEPS=%2 replay it):\n  %3\nafter the steps:\n%4")
            .arg(seed)
            .arg(steps)
            .arg(faults.join(QLatin1String("\n  ")), done.join(QLatin1Char('\n')));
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

    void randomSteps()
    {
        const QList<quint32> seeds = qEnvironmentVariableIsSet("KL_MODEL_SEEDS")
            ? parseSeeds(qEnvironmentVariable("KL_MODEL_SEEDS"))
            : QList<quint32> { 1, 2 };
        const int steps = qEnvironmentVariableIsSet("KL_MODEL_STEPS") ? qEnvironmentVariableIntValue("KL_MODEL_STEPS")
                                                                       : DefaultSteps;
        QStringList failures;
        for (quint32 seed : seeds) {
            m_F.reset(new CTwoClientsFixture);
            QVERIFY2(m_F->setUp(m_Server), qPrintable(m_F->errorText()));
            const QString failure = run(seed, steps);
            QVERIFY2(m_F->quit(), qPrintable(m_F->errorText()));
            m_F.reset();
            // The next seed's Space takes the name on the server again.
            QVERIFY(QDir(m_Dav.shareFolder() + QStringLiteral("/Work")).removeRecursively());
            if (!failure.isEmpty()) {
                print(failure);
                failures << QString::number(seed);
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("failing seeds: ") + failures.join(QLatin1Char(','))));
    }
};

ZQ_TEST_MAIN(CTwoClientsModelCheckTest)
#include "CTwoClientsModelCheckTest.moc"
