#pragma once

#include <QString>
#include <QtGlobal>

// A place in the log of a Space on a host server: the page, the byte offset
// of a record in that page and, optionally, the record's whole length.
// Written "page_offset" or "page_offset:length".
class CLogPosition
{
public:
    CLogPosition() = default;
    // A length of 0 means "no length".
    CLogPosition(qint64 page, qint64 offset, qint64 length = -1);

    // Splits at every ":" and "_": page, offset, length. A missing part is
    // -1, an empty text gives -1 for all three; a part that is no number is
    // -1 with an assertion. Of each number only the low 32 bits count, read
    // as signed.
    static CLogPosition fromString(const QString &text);
    // "0_0" with an assertion for an invalid position.
    QString toString() const;

    bool isValid() const { return m_Page >= 0 && m_Offset >= 0; }
    bool hasLength() const { return m_Length >= 0; }
    qint64 page() const { return m_Page; }
    qint64 offset() const { return m_Offset; }
    qint64 length() const { return m_Length; }

    // By page, then offset; the length plays no part. False, with an
    // assertion, when either side is invalid.
    bool operator<(const CLogPosition &other) const;
    bool operator==(const CLogPosition &other) const
    {
        return m_Page == other.m_Page && m_Offset == other.m_Offset && m_Length == other.m_Length;
    }
    bool operator!=(const CLogPosition &other) const { return !(*this == other); }

private:
    qint64 m_Page = -1;
    qint64 m_Offset = -1;
    qint64 m_Length = -1;
};
