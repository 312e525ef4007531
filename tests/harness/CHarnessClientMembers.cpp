// The commands of a harness client that runs the real registration-server
// client: invitations through the message box, the poller, notifications
// and the registration e-mail address. Each drives the classes the program
// uses (the invite dialog, the invitation page's accept and decline).

#include "CHarnessClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QThread>
#include <QSharedPointer>
#include <algorithm>

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "core/CNotificationCenter.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "gui/CDialogInvitation.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CDialogMembersInvite.h"
#include "app/GuiGlobal.h"
#include "gui/CMainFormBase.h"
#include "kernel/CSettings.h"
#include "spaceWizard/CInviteListItem.h"
#include "spaceWizard/MemberInviteWizard.h"
#include "transfer/CServerTrustStore.h"

namespace {

int receivedInvitationIndex(quint32 rowID)
{
    CRegServer *client = sRegServer();
    for (int i = 0; i < client->getInvitationCount(); ++i) {
        const QSharedPointer<CInvitation> invitation = client->getInvitation(i);
        if (invitation && invitation->getRowID() == rowID)
            return i;
    }
    return -1;
}

QSharedPointer<CInvitation> receivedInvitation(quint32 rowID)
{
    const int index = receivedInvitationIndex(rowID);
    return index < 0 ? QSharedPointer<CInvitation>() : sRegServer()->getInvitation(index);
}

// Shows the invitation on the invitation page and presses Accept or
// Decline there; empty when the invitation is gone afterwards, else the
// page's message.
QString answerOnPage(quint32 rowID, bool accept)
{
    CDialogInvitation page;
    page.setMode(CDialogInvitation::eInvitations);
    page.onSelectSpace(receivedInvitationIndex(rowID));
    if (accept)
        page.onEnterSpace();
    else
        page.onRejectSpace();
    if (!receivedInvitation(rowID))
        return QString();
    const QString message = page.messageText();
    return message.isEmpty() ? QStringLiteral("the invitation is still there") : message;
}

} // namespace

bool CHarnessClient::usesRegServer() const { return m_RealLogin != nullptr; }

QString CHarnessClient::queueInvitation(quint32 spaceID, const QString &userName)
{
    // The invite dialog as a user fills it: the name typed and added, its
    // lookup answered, the Administrator role chosen, "Invite Users". What
    // the dialog tells the user comes back as the error.
    QString problem = QStringLiteral("the invite dialog did not open");
    int result = QDialog::Rejected;
    auto fillIn = [&](MemberInviteWizard *wizard) -> int {
        if (wizard->spaceID() != spaceID) {
            problem = QStringLiteral("the dialog opened for another Space");
            return QDialog::Rejected;
        }
        wizard->ui.lnEdtFind->setText(userName);
        wizard->onAddUser();
        if (wizard->rows().size() != 1) {
            problem = QStringLiteral("the invitee was not listed");
            return QDialog::Rejected;
        }
        CInviteListItem *row = wizard->rows().first();
        // The dialog takes the lookup's answer before this handler sees it.
        const QString phrase = row->getSearchText();
        bool answered = phrase.isEmpty();
        const QMetaObject::Connection connection = QObject::connect(
            sSwitchBoard(), &CSwitchBoard::doInviteUserSearchDone, wizard,
            [&](const QString &search, const QString &, const CInviteMemberList &) { answered |= search == phrase; });
        QDeadlineTimer deadline(20000);
        while (!answered && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QObject::disconnect(connection);
        if (wizard->rows().size() != 1 || wizard->rows().first() != row) {
            problem = QStringLiteral("the lookup changed the list");
            return QDialog::Rejected;
        }
        row->selectRights(AllRights);
        problem = QStringLiteral("the invitation was not queued");
        wizard->onInviteUsersButtonClicked();
        result = wizard->result();
        return result;
    };
    CModalSeam::setAnswerer([&](QDialog &dialog) -> int {
        if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
            problem = box->text();
            return QMessageBox::Ok;
        }
        // Asked for the Space when the client has several.
        if (auto *chooser = qobject_cast<CDialogMembersInvite *>(&dialog)) {
            chooser->m_SpaceID = spaceID;
            return QDialog::Accepted;
        }
        if (auto *wizard = qobject_cast<MemberInviteWizard *>(&dialog))
            return fillIn(wizard);
        return QDialog::Rejected;
    });
    // The window's "Invite Members..." action, as its menu, its toolbar and
    // the tray menu trigger it.
    QAction *invite = sMainFormBase()->getInviteMembersAction();
    if (invite->isEnabled())
        invite->trigger();
    else
        problem = QStringLiteral("the invite action is disabled");
    CModalSeam::setAnswerer({});
    quint32 userID = 0;
    if (result != QDialog::Accepted || !sUserManager()->getUserID(spaceID, userName, userID))
        return QStringLiteral("error ") + problem;
    return QStringLiteral("ok %1").arg(userID);
}

QString CHarnessClient::addContact(const QString &userName, const QString &email)
{
    // Known by name and address only, as a contact whose server nobody
    // recorded: the address book gives him the distributor's default.
    quint32 addressID = 0;
    bool changed = false;
    if (!sUserManager()->addOrUpdateAddress(userName, QString(), email, CUserManager::AM_SetVisible, addressID,
                                            changed, false))
        return QStringLiteral("error the address book refused the contact");
    return QStringLiteral("ok %1").arg(addressID);
}

QString CHarnessClient::invitations()
{
    CRegServer *client = sRegServer();
    QStringList items;
    for (int i = 0; i < client->getInvitationCount(); ++i) {
        const QSharedPointer<CInvitation> invitation = client->getInvitation(i);
        if (invitation)
            items << QStringLiteral("%1:%2:%3")
                         .arg(invitation->getRowID())
                         .arg(QString::fromLatin1(invitation->getGlobalSpaceID()), invitation->getUserName());
    }
    return QStringLiteral("ok ") + items.join(QLatin1Char(' '));
}

QString CHarnessClient::decline(quint32 rowID)
{
    if (!receivedInvitation(rowID))
        return QStringLiteral("error no such invitation");
    // The refusal is queued, then the invitation goes.
    const QString error = answerOnPage(rowID, false);
    return error.isEmpty() ? QStringLiteral("ok") : QStringLiteral("error ") + error;
}

QString CHarnessClient::accept(quint32 rowID)
{
    const QSharedPointer<CInvitation> invitation = receivedInvitation(rowID);
    if (!invitation)
        return QStringLiteral("error no such invitation");
    // The test servers speak plain http; the user would accept that once.
    CServerTrustStore::acceptPlainHttp(CTransferUrl(invitation->getSpaceURL()).getUrl());
    // With the folder and join mode the page offers.
    const QString error = answerOnPage(rowID, true);
    if (!error.isEmpty())
        return QStringLiteral("error ") + error;
    // The joined Space is looked up until it shows (a loaded machine may be
    // slow to get there), for at most ten seconds.
    quint32 spaceID = 0;
    QDeadlineTimer deadline(10000);
    while (!sSpaceManager()->findSpaceIDByGlobalID(QString::fromLatin1(invitation->getGlobalSpaceID()), spaceID)) {
        if (deadline.hasExpired())
            return QStringLiteral("error the Space was not recorded");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return QStringLiteral("ok %1").arg(spaceID);
}

QString CHarnessClient::poll()
{
    sRegServer()->pollerTask().scheduleAsap(0, false);
    return QStringLiteral("ok");
}

QString CHarnessClient::notifications()
{
    // The types shown so far, each once.
    QSet<int> types;
    for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
        for (int type : notification.getCaches().keys())
            types.insert(type);
    }
    QList<int> sorted = types.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList words;
    for (int type : qAsConst(sorted))
        words << QString::number(type);
    return QStringLiteral("ok ") + words.join(QLatin1Char(' '));
}

QString CHarnessClient::changeEmail(const QString &address)
{
    CRegServer *client = sRegServer();
    QString error;
    const int result = client->changeRegistrationEmail(address, client->getUserName(), error);
    if (result != CRegServer::EmailChanged && result != CRegServer::EmailChangePending)
        return QStringLiteral("error %1 %2").arg(result).arg(error);
    return QStringLiteral("ok %1").arg(result);
}

QString CHarnessClient::account()
{
    bool notified = false;
    const QString pending = sRegServer()->getNewUserEmail(notified);
    return QStringLiteral("ok %1 %2 %3")
        .arg(sRegServer()->getCurrentUserEmail(), pending.isEmpty() ? QStringLiteral("-") : pending)
        .arg(notified ? 1 : 0);
}
