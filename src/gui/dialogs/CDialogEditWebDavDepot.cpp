#include "gui/dialogs/CDialogEditWebDavDepot.h"

#include "gui/CModalSeam.h"

CDialogEditWebDavDepot::CDialogEditWebDavDepot(QWidget *parent)
    : QDialog(parent)
{
}

int CDialogEditWebDavDepot::exec(const QSharedPointer<CServer> &server)
{
    Q_UNUSED(server);
    return CModalSeam::exec(*this);
}

void CDialogEditWebDavDepot::clearState()
{
    m_Saved = false;
}

void CDialogEditWebDavDepot::setSavedServer(const QString &name)
{
    m_Saved = true;
    m_ServerName = name;
}
