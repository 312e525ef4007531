#pragma once

#include <QByteArray>
#include <QString>

// The UTF-8 form of a text cut to at most maxBytes bytes, at the end of the
// last complete character, so that a reader never meets a broken one.
QByteArray utf8Prefix(const QString &text, int maxBytes);

// The text of UTF-8 bytes up to the first zero byte; never null.
QString utf8UpToZero(const QByteArray &bytes);
