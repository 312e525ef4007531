/*
 * Reads compression rules from a UTF-8 text file and finds the first one that matches a path. The
 * constructor loads the configured file, while load and setItems swap the whole list under the
 * write lock that findFilter shares for reading.
 */
#include "core/CCompressionFilter.h"

#include <QFile>
#include <QTextStream>

#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

namespace {

bool containsPattern(const QList<CFilterItem> &items, const QString &pattern)
{
    for (const CFilterItem &item : items) {
        if (item.getPattern().pattern() == pattern)
            return true;
    }
    return false;
}

} // namespace

CCompressionFilter::CCompressionFilter()
{
    load(settings()->getPath(SettingID::CompressionFilterFile));
}

bool CCompressionFilter::load(const CPath &file)
{
    QFile input(file.toString());
    if (file.isEmpty() || !input.exists() || !input.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    QTextStream stream(&input);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);
    QList<CFilterItem> items;
    // Blank lines, lines starting with "#" and lines setFilter refuses are skipped. Of two rules
    // with the same pattern the first stays, as the later one could not be reached anyway.
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        CFilterItem item;
        if (item.setFilter(line) && !containsPattern(items, item.getPattern().pattern()))
            items.append(item);
    }

    // Parsing is done before the lock is taken, so lookups go on meanwhile.
    QWriteLocker locker(&m_Lock);
    m_Items = items;
    return true;
}

void CCompressionFilter::setItems(const QList<CFilterItem> &items)
{
    QWriteLocker locker(&m_Lock);
    m_Items = items;
}

bool CCompressionFilter::findFilter(const CPath &path, CFilterItem &out) const
{
    const QString text = path.toString();
    QReadLocker locker(&m_Lock);
    for (const CFilterItem &item : m_Items) {
        if (item.matches(text)) {
            out = item;
            return true;
        }
    }
    return false;
}
