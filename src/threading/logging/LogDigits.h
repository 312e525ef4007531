#pragma once

#include <QString>

// Appends value in decimal, zero-padded to width (at most 4) ASCII digits;
// value must be non-negative and fit the width.
inline void appendDigits(QString &text, int value, int width)
{
    QChar digits[4];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = QLatin1Char(char('0' + value % 10));
    text.append(digits, width);
}
