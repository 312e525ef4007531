/*
 * Sends one notice for a pending e-mail address and records that address as notified. A failed
 * notice runs the task again after RetryMSecs, 60000 ms.
 */
#include "RegServerCom/CChangeRegEmailTask.h"

#include "RegServerCom/CRegServer.h"
#include "threading/logging/CLogStream.h"

CChangeRegEmailTask::CChangeRegEmailTask(CRegServer *owner)
    : CTask(QStringLiteral("CChangeRegEmailTask"), TT_ChangeRegEmail, QString(), -1)
    , m_Owner(owner)
{
}

CChangeRegEmailTask::~CChangeRegEmailTask()
{
    withdraw();
}

void CChangeRegEmailTask::performTask()
{
    bool notified = false;
    const QString newEmail = m_Owner->getNewUserEmail(notified);
    // With nothing pending, or the notice already given, the task ends without scheduling itself
    // again.
    if (newEmail.isEmpty() || notified)
        return;
    const int status = m_Owner->notifyEmailChange(QString(), newEmail);
    if (status != 0) {
        ZQ_WARNING << "CChangeRegEmailTask::performTask" << "Changed email, but notification failed!" << status;
        schedule(RetryMSecs);
        return;
    }
    // Names the address that was sent, since another may be pending by now.
    const bool marked = m_Owner->setEmailChangeNotified(newEmail);
    m_Owner->saveRegistrationData();
    // The pending address changed meanwhile: its own notice is still due.
    if (!marked)
        scheduleAsap(0, false);
}
