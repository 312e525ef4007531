// The scanner walks every Space folder tree and keeps what it found. This
// builds a tree of the given number of files, walks it with our walker
// (CDirIterator::sumSizes, the entries kept in lists) beside a bare
// `find -printf` of the same tree, and reports the heap bytes the walk keeps
// per entry and the bytes one CPath of an entry's path takes.
//
//   bench_walk [file count] [rounds]      (defaults: 5000 files, 3 rounds)
//
// Times are the best of the rounds, after one warming walk of each kind.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>

#include "support/CBenchArguments.h"
#include "fs/CDirIterator.h"
#include "fs/CFileInfo.h"
#include "misc/CPath.h"

namespace {

constexpr int FilesPerFolder = 50;
constexpr int FoldersPerParent = 20;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Folders of 50 files, 20 folders below each parent folder, names of the
// length real documents have.
bool buildTree(const QString &root, int count)
{
    int made = 0;
    for (int folder = 0; made < count; ++folder) {
        const QString parent = QStringLiteral("%1/Projects %2/Quarterly reports %3")
                                   .arg(root)
                                   .arg(folder / FoldersPerParent)
                                   .arg(folder % FoldersPerParent);
        if (!QDir().mkpath(parent))
            return false;
        for (int i = 0; i < FilesPerFolder && made < count; ++i, ++made) {
            QFile file(QStringLiteral("%1/Customer correspondence %2.txt").arg(parent).arg(i));
            if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1)
                return false;
        }
    }
    return true;
}

struct Walk
{
    QList<CFileInfo> folders;
    QList<CFileInfo> files;
    qint64 total = 0;
};

qint64 walkOnce(const QString &root, Walk *walk)
{
    QElapsedTimer timer;
    timer.start();
    CDirIterator iterator(CPath(root), QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
    iterator.sumSizes(walk->folders, walk->files, walk->total);
    return timer.nsecsElapsed();
}

qint64 findOnce(const QString &root)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    find.start(QStringLiteral("find"), { root, QStringLiteral("-printf"), QStringLiteral("%s %p\\n") });
    if (!find.waitForFinished(600000) || find.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Walks a tree with the walker the scanner uses beside a bare find -printf of\n"
        "the same tree; the heap bytes the walk keeps per entry and per path."));
    arguments.value(QStringLiteral("files"), QStringLiteral("files of the tree (default 5000)"));
    arguments.value(QStringLiteral("rounds"), QStringLiteral("walks per measure, the best counts (default 3)"));
    arguments.parse(app.arguments());
    const int count = int(arguments.valueNumber(0, 5000));
    const int rounds = int(arguments.valueNumber(1, 3));
    QTemporaryDir dir;
    if (!dir.isValid() || count <= 0 || rounds <= 0 || !buildTree(dir.path(), count))
        return 1;

    {
        Walk warm;
        walkOnce(dir.path(), &warm);
        findOnce(dir.path());
    }
    qint64 bestWalk = -1;
    qint64 bestFind = -1;
    int entries = 0;
    for (int round = 0; round < rounds; ++round) {
        Walk walk;
        const qint64 walked = walkOnce(dir.path(), &walk);
        const qint64 found = findOnce(dir.path());
        if (found < 0 || walk.files.size() != count || walk.total != count)
            return 2;
        entries = walk.files.size() + walk.folders.size();
        bestWalk = bestWalk < 0 ? walked : qMin(bestWalk, walked);
        bestFind = bestFind < 0 ? found : qMin(bestFind, found);
    }

    const size_t before = heapInUse();
    auto *kept = new Walk;
    walkOnce(dir.path(), kept);
    const size_t walkBytes = heapInUse() - before;

    // One CPath per file, from the text the walk gives.
    QStringList texts;
    qint64 characters = 0;
    for (const CFileInfo &file : qAsConst(kept->files)) {
        texts.append(file.absoluteFilePath());
        characters += texts.last().length();
    }
    delete kept;
    const size_t beforePaths = heapInUse();
    auto *paths = new CPathList;
    paths->reserve(texts.size());
    for (const QString &text : qAsConst(texts))
        paths->append(CPath(QString(text.constData(), text.length()))); // a private copy of the text
    const size_t pathBytes = heapInUse() - beforePaths - sizeof(void *) * size_t(texts.size());
    delete paths;

    std::printf("tree: %d files, %d entries\n", count, entries);
    std::printf("walk (CDirIterator::sumSizes)   %8.1f ms  %6.0f ns/entry\n", bestWalk / 1e6,
                double(bestWalk) / entries);
    std::printf("find -printf '%%s %%p'           %8.1f ms  %6.0f ns/entry\n", bestFind / 1e6,
                double(bestFind) / entries);
    std::printf("walk / find                     %8.2f x   (goal <= 1.5)\n", double(bestWalk) / bestFind);
    std::printf("heap kept by the walk           %8.0f bytes/entry\n", double(walkBytes) / entries);
    std::printf("one CPath (text %.0f chars)      %8.0f bytes\n", double(characters) / count,
                double(pathBytes) / count);
    return 0;
}
