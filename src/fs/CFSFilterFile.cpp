/*
 * Reads the filter file line by line into a list of patterns without duplicates, in file order; an
 * invalid line costs only itself.
 */
#include "fs/CFSFilterFile.h"

#include <QFile>
#include <QTextStream>

#include "fs/CFSFilter.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogStream.h"

bool CFSFilterFile::load(const CPath &file, QList<QRegExp> &patterns)
{
    QFile input(file.toString());
    if (!input.exists() || !input.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    if (input.size() > MaxSize) {
        ZQ_WARNING << "filter file too large, ignored:" << file.toString() << input.size();
        return false;
    }
    // Cleared only once the file is open and within the size limit, so an early false leaves the
    // caller's list untouched.
    patterns.clear();
    QTextStream stream(&input);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);
    QString line;
    while (stream.readLineInto(&line)) {
        const QString text = line.trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        // The "**:" prefix means nothing here: every line is a wildcard pattern.
        const QRegExp pattern(text, Qt::CaseInsensitive, QRegExp::Wildcard);
        if (!pattern.isValid()) {
            ZQ_CONTEXT();
            ZQ_WARNING << QStringLiteral("invalid filter expression: %1 - %2").arg(text, pattern.errorString()).toUtf8().constData();
            continue;
        }
        // QRegExp equality compares text, case option and syntax; the last two are fixed here, so
        // "*.tmp" and "*.TMP" both stay.
        if (!patterns.contains(pattern))
            patterns.append(pattern);
    }
    return !patterns.isEmpty();
}
