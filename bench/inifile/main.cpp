// The registration-server lists and settings are ini texts that come from
// outside. This measures parsing 10,000 and 100,000 lines: the time must grow
// linearly (about 10x from the first to the second).
//
//   bench_inifile

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

#include "support/CBenchArguments.h"
#include "IniFile/CIniFile.h"

namespace {

QByteArray iniText(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        if (i % 50 == 0)
            text += "[server-" + QByteArray::number(i / 50) + "]\r\n";
        else
            text += "key" + QByteArray::number(i) + "=https://reg" + QByteArray::number(i) + ".example.org/api\r\n";
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Parses ini texts of 10,000 and 100,000 lines.\n"
        "Goal: the time grows linearly (about 10x from the first to the second)."));
    arguments.parse(app.arguments());
    double previous = 0;
    for (int lines : { 10000, 100000 }) {
        const QByteArray text = iniText(lines);
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpuStart = std::clock();
        const CIniFile file(text, CPath(QStringLiteral("/tmp/bench.ini")), false, false);
        // Processor time: steadier than the wall clock on a busy machine.
        const double ms = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        printf("%d lines (%d bytes): %.1f ms processor time (%.1f ms wall), %zu groups%s\n", lines, int(text.size()),
            ms, timer.nsecsElapsed() / 1e6,
            size_t(file.getGroups().size()),
            previous > 0 ? qPrintable(QStringLiteral(", %1x the 10k time").arg(ms / previous, 0, 'f', 1)) : "");
        previous = ms;
    }
    return 0;
}
