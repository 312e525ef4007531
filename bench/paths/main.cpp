// Paths are parsed and compared for every file of every scan: this measures
// parsing, equality, isSubPath, hashing and joining over a synthetic tree.
//
//   bench_paths [file count]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

#include <cstdio>

#include "support/CBenchArguments.h"
#include "misc/CPath.h"

namespace {

// Times one CPath operation after another over the same generated list of Windows-style paths and
// prints the average cost per path for each. The passes depend on their order: the first parse
// fills the list that the later ones read, and the second gives equality its other side. One timer
// is restarted before each pass, so setup between passes isn't counted.
void report(const char *what, qint64 nanoseconds, int count)
{
    // The division is done in double to keep fractions: 50,000,000 ns over 200,000 paths prints
    // 250.0 ns/op and 50.0 ms.
    std::printf("%-28s %8.1f ns/op  (%d ops, %.1f ms)\n", what, double(nanoseconds) / count, count,
                nanoseconds / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Parsing, equality, isSubPath, hashing and joining of paths over a synthetic\n"
        "tree."));
    arguments.value(QStringLiteral("files"), QStringLiteral("paths of the tree (default 200000)"));
    arguments.parse(app.arguments());
    const int count = int(arguments.valueNumber(0, 200000));

    // Built before the timer starts. Folders repeat but the file number makes each path unique: i
    // = 200 gives "Projects 13", "module99" and "file200.cpp".
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts.append(QStringLiteral("C:\\Users\\someone\\Spaces\\Projects %1\\src\\module%2\\file%3.cpp")
                         .arg(i % 17)
                         .arg(i % 101)
                         .arg(i));

    QElapsedTimer timer;
    timer.start();
    CPathList paths;
    paths.reserve(count);
    for (const QString &text : texts)
        paths.append(CPath(text));
    report("parse", timer.nsecsElapsed(), count);

    timer.restart();
    const CPathList copies = CPath::toPathList(texts);
    report("parse again", timer.nsecsElapsed(), count);
    timer.restart();
    int equal = 0;
    for (int i = 0; i < count; ++i)
        equal += paths.at(i) == copies.at(i) ? 1 : 0;
    report("equality (distinct copies)", timer.nsecsElapsed(), count);

    // Differs from the generated paths in slash direction and letter case, so a match needs both
    // to be bridged.
    const CPath root(QStringLiteral("C:/users/SOMEONE/spaces"));
    timer.restart();
    int inside = 0;
    for (const CPath &path : qAsConst(paths))
        inside += path.isSubPath(root, Qt::CaseInsensitive) ? 1 : 0;
    report("isSubPath (insensitive)", timer.nsecsElapsed(), count);

    timer.restart();
    // Created after the restart, so reserving the table counts towards the insert time.
    QHash<CPath, int> index;
    index.reserve(count);
    for (int i = 0; i < count; ++i)
        index.insert(paths.at(i), i);
    report("hash insert", timer.nsecsElapsed(), count);

    const CPath name(QStringLiteral("child.txt"));
    timer.restart();
    int lengths = 0;
    for (const CPath &path : qAsConst(paths))
        lengths += (path.getParent() + name).size();
    report("getParent + join", timer.nsecsElapsed(), count);

    timer.restart();
    for (const CPath &path : qAsConst(paths))
        lengths += path.toString().length();
    report("toString", timer.nsecsElapsed(), count);

    timer.restart();
    int invalid = 0;
    for (const CPath &path : qAsConst(paths))
        invalid += path.hasInvalidFileName() ? 1 : 0;
    report("hasInvalidFileName", timer.nsecsElapsed(), count);

    // Keeps the loops from being optimised away.
    std::printf("checks: %d %d %d %d %d\n", equal, inside, index.size(), lengths, invalid);
    // Only the equality and isSubPath counts decide the exit status; slow timings don't fail the
    // run.
    return equal == count && inside == count ? 0 : 1;
}
