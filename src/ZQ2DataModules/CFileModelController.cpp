#include "ZQ2DataModules/CFileModelController.h"

#include "ZQ2DataModules/CFileModel.h"

CFileModelController::CFileModelController(QObject *parent)
    : QObject(parent)
{
}

void CFileModelController::setFileModel(CFileModel *model)
{
    m_Model = model;
}

CFileModel *CFileModelController::fileModel() const
{
    return m_Model.data();
}

void CFileModelController::onSpaceAdded(quint32 spaceID)
{
    if (m_Model)
        m_Model->addSpace(spaceID);
}

void CFileModelController::showHistoryMessageFile(quint32 fileId, qint32 limit)
{
    Q_UNUSED(fileId)
    Q_UNUSED(limit)
}

void CFileModelController::showSpaceID(quint32 spaceID)
{
    Q_UNUSED(spaceID)
}
