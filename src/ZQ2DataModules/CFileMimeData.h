#pragma once

#include <QList>
#include <QMimeData>

// Rows of the file tree on their way through a drag or the clipboard. The
// format "application/ZQ.File.Data" only marks the object; the file ids
// travel inside it, so a drop needs this very object of this process.
class CFileMimeData : public QMimeData
{
    Q_OBJECT

public:
    static const QString FileDataFormat;
    static const QString UriListFormat;

    CFileMimeData();

    void appendFileID(quint32 fileID) { m_FileIDs.append(fileID); }
    const QList<quint32> &fileIDs() const { return m_FileIDs; }

private:
    QList<quint32> m_FileIDs;
};
