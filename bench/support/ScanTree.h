#pragma once

// The tree the change-detection benchmarks scan: 46,000 files in 2,300
// folders up to five levels deep, sizes from 0 bytes to 256 KiB with a
// median near 4 KiB, made from a fixed seed so that every run and every
// benchmark sees the same tree.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <random>

namespace ScanTree {

constexpr int FolderCount = 2300;
constexpr int FileCount = 46000;
constexpr int MaxDepth = 5;
constexpr qint64 MaxSize = 256 * 1024;
constexpr quint64 Seed = 0x4b6f7276616c696eULL;

// Builds the tree below root (which must exist); false on a write error.
inline bool build(const QString &root)
{
    std::mt19937_64 random(Seed);
    QStringList folders { QString() };
    QVector<int> depths { 0 };
    for (int i = 1; i <= FolderCount; ++i) {
        int parent = 0;
        do {
            parent = int(random() % quint64(folders.size()));
        } while (depths.at(parent) >= MaxDepth);
        folders.append(folders.at(parent) + QStringLiteral("/folder %1").arg(i));
        depths.append(depths.at(parent) + 1);
        if (!QDir().mkpath(root + folders.last()))
            return false;
    }
    std::lognormal_distribution<double> sizes(std::log(4096.0), 1.0);
    QByteArray content(int(MaxSize), Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(random() & 0xff);
    for (int i = 0; i < FileCount; ++i) {
        const QString folder = folders.at(1 + int(random() % quint64(FolderCount)));
        // One file in fifty is empty, as lock and marker files are.
        const qint64 size = random() % 50 == 0 ? 0 : std::min<qint64>(MaxSize, qint64(sizes(random)));
        const int offset = int(random() % quint64(MaxSize - size + 1));
        QFile file(root + folder + QStringLiteral("/document %1.dat").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(content.constData() + offset, size) != size)
            return false;
    }
    return true;
}

} // namespace ScanTree
