#pragma once

#include <QString>

// A version of the program: its own (the default) or one read from a text.
// Only the major version and the build take part in comparisons.
class CClientVersion
{
public:
    CClientVersion();
    CClientVersion(quint32 major, quint32 minor, const QString &patch, quint32 build);

    // "major.minor.build"; anything else gives the program's own version
    // (and ok false, when asked).
    static CClientVersion fromString(const QString &text, bool *ok = nullptr);
    // The version recorded in "@korvalink_home/LAST_VERSION", or the
    // program's own when that file cannot be read.
    static CClientVersion readFromFile();

    // "3.1.0 (Build: 323)"
    QString toString() const;
    // "3.1.323", the build padded to three digits.
    QString toShortString() const;

    quint32 getMajor() const { return m_Major; }
    quint32 getMinor() const { return m_Minor; }
    QString getPatch() const { return m_Patch; }
    quint32 getBuild() const { return m_Build; }

    bool isOlderVersion(const CClientVersion &other) const;
    bool operator==(const CClientVersion &other) const;
    bool operator!=(const CClientVersion &other) const { return !(*this == other); }
    bool operator<(const CClientVersion &other) const { return isOlderVersion(other); }
    bool operator>(const CClientVersion &other) const;
    bool operator>=(const CClientVersion &other) const;

private:
    quint32 m_Major;
    quint32 m_Minor;
    QString m_Patch;
    quint32 m_Build;
};
