#include "gui/CSideWindowSharedSpaceInfo.h"

CSideWindowSharedSpaceInfo::CSideWindowSharedSpaceInfo(QWidget *parent)
    : QWidget(parent)
{
}

void CSideWindowSharedSpaceInfo::showSpace(quint32 spaceID)
{
    m_SpaceID = spaceID;
    m_FileID = 0;
    m_VersionID = 0;
}

void CSideWindowSharedSpaceInfo::showFile(quint32 spaceID, quint32 fileID)
{
    m_SpaceID = spaceID;
    m_FileID = fileID;
    m_VersionID = 0;
}

void CSideWindowSharedSpaceInfo::showVersion(quint32 spaceID, quint32 fileID, quint32 versionID)
{
    m_SpaceID = spaceID;
    m_FileID = fileID;
    m_VersionID = versionID;
}
