#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// The path of a server URL: its segments plus whether the text begins and
// ends with a slash. Joining two paths joins their texts: no slash is put
// between them ("/store" + "space1" is "/storespace1").
//
// lastRef hands out the last segment for change; the path is parsed again
// from its own text before its next use, so a changed segment holding "/"
// becomes several segments and an emptied one disappears. A path is a plain
// value: copies are independent, but one object is not shared between
// threads while it may be dirty.
class CTransferPath
{
public:
    CTransferPath() = default;
    CTransferPath(const QString &path);
    CTransferPath(const char *path);
    CTransferPath(const CTransferPath &other);
    CTransferPath &operator=(const CTransferPath &other);

    void setPath(const QString &path);
    void normalize() const;

    QString toString() const;
    bool isEmpty() const;
    bool endsWithSlash() const;
    bool beginsWithSlash() const;
    int segmentCount() const;

    CTransferPath parent() const;
    QString last() const;
    QString &lastRef();

    void append(const CTransferPath &other);
    CTransferPath operator+(const CTransferPath &other) const;
    CTransferPath relativeTo(const CTransferPath &base) const;

    bool operator==(const CTransferPath &other) const { return toString() == other.toString(); }
    bool operator!=(const CTransferPath &other) const { return !(*this == other); }

private:
    QString text() const;

    // Mutable so that reading a path whose last segment was changed can
    // parse it again first.
    mutable QStringList m_Path;
    mutable bool m_TrailingSlash = false;
    mutable bool m_LeadingSlash = false;
    mutable bool m_Dirty = false;
};
Q_DECLARE_METATYPE(CTransferPath)
