// The history's in-memory side under a long history: record updates through
// the message list with the cache bounded after each one, and the view's
// filtered message ids (one filter, as the view's update timer asks), with
// the cache size and message count at the end.
//
//   bench_history [records]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "core/CHistory.h"
#include "core/CHistoryRecord.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    CHistory history;
    history.getFilterTask()->withdraw();

    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= count; ++i) {
        CHistoryRecordPtr record = CHistoryRecord::create(&history);
        record->setAllFields(quint32(i), quint32(i % 7 + 1), History::H_GUI, 3, i % 3 ? 150 : 120, double(i),
                             double(i), 1000, QByteArray(), QStringLiteral("Space %1").arg(i % 7 + 1),
                             QStringLiteral("user"), QStringLiteral("/projects/file-%1.txt").arg(i % 5000), QString(),
                             0, 0);
        history.updateMessageList(record, true);
        history.trimRecordCache();
    }
    const qint64 updateMs = timer.elapsed();

    timer.restart();
    int listed = 0;
    const int views = 100;
    for (int i = 0; i < views; ++i)
        listed = history.getFilteredMessageIDs(7, QStringLiteral("file-1"), 5, 1).size();
    const qint64 viewMs = timer.elapsed();

    std::printf("updates: %d in %lld ms (%.2f us each)\n", count, static_cast<long long>(updateMs),
                count ? 1000.0 * double(updateMs) / count : 0.0);
    std::printf("views: %d in %lld ms, last %d messages\n", views, static_cast<long long>(viewMs), listed);
    std::printf("cached records: %d, selected: %d, in progress: %d\n", history.getCachedRecordCount(),
                history.getSelectedRecords().size(), history.getUploadCount() + history.getDownloadCount());
    return 0;
}
