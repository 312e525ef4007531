#pragma once

#include <QString>

// Writes value in decimal, zero-padded to width ASCII digits, at at; value
// must be non-negative and fit the width.
inline void writeDigits(QChar *at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        at[i] = QLatin1Char(char('0' + value % 10));
}

// Appends value in decimal, zero-padded to width (at most 4) ASCII digits;
// value must be non-negative and fit the width.
inline void appendDigits(QString &text, int value, int width)
{
    QChar digits[4];
    writeDigits(digits, value, width);
    text.append(digits, width);
}
