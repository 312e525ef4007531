#include "gui/dialogs/CDialogEditZQPSDepot.h"

#include "gui/CModalSeam.h"

CDialogEditZQPSDepot::CDialogEditZQPSDepot(QWidget *parent)
    : QDialog(parent)
{
}

int CDialogEditZQPSDepot::exec(const QSharedPointer<CServer> &server)
{
    Q_UNUSED(server);
    return CModalSeam::exec(*this);
}

void CDialogEditZQPSDepot::clearState()
{
    m_Saved = false;
}

void CDialogEditZQPSDepot::setSavedServer(const QString &name)
{
    m_Saved = true;
    m_ServerName = name;
}
