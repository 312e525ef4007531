#include "gui/CSideWindowSharedSpaceInfo.h"

CSideWindowSharedSpaceInfo::CSideWindowSharedSpaceInfo(QWidget *parent)
    : QWidget(parent)
{
}

void CSideWindowSharedSpaceInfo::showSpace(quint32 spaceID)
{
    m_SpaceID = spaceID;
    m_FileID = 0;
}

void CSideWindowSharedSpaceInfo::showFile(quint32 spaceID, quint32 fileID)
{
    m_SpaceID = spaceID;
    m_FileID = fileID;
}
