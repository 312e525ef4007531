// The scanner asks, for every file of every Space, whether it exists in
// exactly its letter case and what its attributes are. This measures those
// questions over a synthetic folder, beside the folder listing that the
// exact-case test must avoid on case-sensitive file systems.
//
//   bench_fs [file count]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "support/CBenchArguments.h"
#include "fs/CDirIterator.h"
#include "fs/CFSInfo.h"
#include "fs/CFileInfo.h"

namespace {

void report(const char *what, qint64 nanoseconds, int count)
{
    std::printf("%-34s %9.1f ns/op  (%d ops, %.1f ms)\n", what, double(nanoseconds) / count, count,
                nanoseconds / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "The scanner's exact-case and attribute questions for every file of a\n"
        "synthetic folder, beside the folder listing they must avoid."));
    arguments.value(QStringLiteral("files"), QStringLiteral("files of the folder (default 2000)"));
    arguments.parse(app.arguments());
    const int count = int(arguments.valueNumber(0, 2000));
    QTemporaryDir dir;
    if (!dir.isValid() || count <= 0)
        return 1;

    CPathList paths;
    for (int i = 0; i < count; ++i) {
        const QString name = dir.filePath(QStringLiteral("Report %1.txt").arg(i));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("x");
        paths.append(CPath(name));
    }

    QElapsedTimer timer;
    int found = 0;
    timer.start();
    for (const CPath &path : paths)
        found += CFileInfo(path).exists(Qt::CaseSensitive) ? 1 : 0;
    report("exists, case-sensitive", timer.nsecsElapsed(), count);

    const int listed = qMin(count, 200); // each one lists the whole folder
    timer.restart();
    for (int i = 0; i < listed; ++i)
        found += CFileInfo(paths.at(i)).exists(Qt::CaseInsensitive) ? 1 : 0;
    report("exists, ignoring case (listing)", timer.nsecsElapsed(), listed);

    timer.restart();
    int hidden = 0;
    for (const CPath &path : paths)
        hidden += CFSInfo(path).attributes() & CFSInfo::Hidden;
    report("attributes", timer.nsecsElapsed(), count);

    timer.restart();
    CDirIterator iterator(CPath(dir.path()), QDir::Files | QDir::NoDotAndDotDot);
    QList<CFileInfo> folders;
    QList<CFileInfo> files;
    qint64 total = 0;
    iterator.sumSizes(folders, files, total);
    report("sumSizes per entry", timer.nsecsElapsed(), count);

    return found == count + listed && hidden == 0 && total == count ? 0 : 2;
}
