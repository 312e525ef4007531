#pragma once

#include <QWidget>

// The Space information pane beside the file tree. So far it remembers what
// it was asked to show; its pages come with the Space inspector.
class CSideWindowSharedSpaceInfo : public QWidget
{
    Q_OBJECT

public:
    explicit CSideWindowSharedSpaceInfo(QWidget *parent = nullptr);

    // The Space shown; 0 shows none.
    void showSpace(quint32 spaceID);
    void showFile(quint32 spaceID, quint32 fileID);
    void showVersion(quint32 spaceID, quint32 fileID, quint32 versionID);

    quint32 shownSpaceID() const { return m_SpaceID; }
    quint32 shownFileID() const { return m_FileID; }
    quint32 shownVersionID() const { return m_VersionID; }

private:
    quint32 m_SpaceID = 0;
    quint32 m_FileID = 0;
    quint32 m_VersionID = 0;
};
