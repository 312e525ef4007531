#include "app/CCopyDialog.h"

#include "ZQ2DataModules/CFileModelItemFolder.h"

namespace {
QList<CCopyDialog::Request> s_Requests;
}

CCopyDialog::CCopyDialog(const QList<QUrl> &sources, CFileModelItemFolder *target, QWidget *parent)
    : CGuiEventsProgressWidget(parent, tr("Import Files"))
{
    m_Request.sources = sources;
    if (target) {
        m_Request.spaceID = target->spaceID();
        m_Request.targetFileID = target->fileID();
    }
    s_Requests.append(m_Request);
}

bool CCopyDialog::prepare()
{
    return false;
}

void CCopyDialog::start()
{
}

QList<CCopyDialog::Request> CCopyDialog::takeRequests()
{
    QList<Request> requests = s_Requests;
    s_Requests.clear();
    return requests;
}
