/*
 * Turns file sizes and permission bits into text for display.
 */
#include "misc/CGuiHelper.h"

#include <QCoreApplication>

namespace {

const qint64 s_KiB = 1024;
const qint64 s_MiB = 1024 * s_KiB;
const qint64 s_GiB = 1024 * s_MiB;

} // namespace

QString CGuiHelper::sizeToString(qint64 size, int precision)
{
    // Each limit belongs to the larger unit: 1023 stays in bytes and 1024 becomes 1.0 KB at
    // precision 1.
    if (size < s_KiB)
        return QCoreApplication::translate("CGuiHelper", "%L1 Bytes").arg(size);
    if (size < s_MiB)
        return QCoreApplication::translate("CGuiHelper", "%L1 KB")
            .arg(static_cast<double>(size) / s_KiB, 0, 'f', precision);
    if (size < s_GiB)
        return QCoreApplication::translate("CGuiHelper", "%L1 MB")
            .arg(static_cast<double>(size) / s_MiB, 0, 'f', precision);
    return QCoreApplication::translate("CGuiHelper", "%L1 GB")
        .arg(static_cast<double>(size) / s_GiB, 0, 'f', precision);
}

QString CGuiHelper::permissionsToString(int rights)
{
    QString text;
    // Each group of rights fills a hex digit, not an octal one: 0x754 gives 7 as rwx, 5 as r-x and
    // 4 as r--. Bits above the lowest twelve are ignored.
    for (int shift = 8; shift >= 0; shift -= 4) {
        const int nibble = (rights >> shift) & 0xF;
        text += (nibble & 4) ? QLatin1Char('r') : QLatin1Char('-');
        text += (nibble & 2) ? QLatin1Char('w') : QLatin1Char('-');
        text += (nibble & 1) ? QLatin1Char('x') : QLatin1Char('-');
    }
    return text;
}
