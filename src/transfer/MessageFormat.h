#pragma once

#include <QByteArray>
#include <QtGlobal>

// The message file every client of a Space writes and reads: a four-byte
// version word (little-endian) and the Space-key AES message of the events
// in their server form, one after another. The word carries the format
// version with a check of itself: bits 16..31 are 0x4D4B, bits 0..7 the
// version and bits 8..15 its complement, so damage is not taken for a
// version. Formats from version 2 on put four check bytes after the word.
// Writer and reader share these functions; the word never changes silently.
namespace MessageFormat {

constexpr int CurrentVersion = 1;
constexpr int VersionWordSize = 4;
// Formats from this version on carry check bytes after the word.
constexpr int FirstCheckedVersion = 2;
constexpr int CheckSize = 4;

quint32 versionWord(int version);
// The version a word stands for; -1 when it is no version word.
int versionOf(quint32 word);
// The word of the current format as it is stored.
QByteArray currentVersionBytes();
// The version of a stored message; -1 when its first bytes are no version
// word.
int versionOfMessage(const QByteArray &message);
// The four check bytes that follow the word of a format from version 2 on:
// the word's complement, rotated by 16 bits, little-endian.
QByteArray checkBytes(quint32 word);

} // namespace MessageFormat
