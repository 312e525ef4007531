/*
 * Asks the server by PROPFIND which message slots a log page holds and writes the chosen slot's
 * path back into the shared operation data. Each reply enters through handleFinished, which
 * separates the check on a full page's last slot from an ordinary page listing. findFreeSlot sorts
 * the listed numbers, then either settles on a slot or points the path at the next page and emits
 * logPageIncremented. The page count and remembered last slot carry over between rounds until
 * resetRetryCount clears them.
 */
#include "transfer/CWebDavUpdateLogPos.h"

#include <algorithm>

#include "threading/logging/CLogStream.h"
#include "transfer/WebDavListing.h"
#include "transfer/WebDavStepRules.h"

namespace {

CTransferPath slotPath(const CTransferPath &logFolder, quint32 page, quint32 slot)
{
    // Page 12 and slot 7 give "<logFolder>/12L/7M".
    return logFolder + CTransferPath(QStringLiteral("/%1L/%2M").arg(page).arg(slot));
}

} // namespace

CTransferUrl CWebDavUpdateLogPos::getRequestUrl() const
{
    CTransferUrl url = m_OperationData->m_Url;
    url.setPath(m_Confirming ? m_FullPageLastSlot : webDavFolderOf(m_OperationData->m_Paths.value(m_PathKey)));
    return url;
}

void CWebDavUpdateLogPos::start()
{
    // Depth 0 asks about the one slot being confirmed; depth 1 lists the page folder with its
    // entries.
    m_Http->propfind(eDisplayName, m_Confirming ? 0 : 1);
}

void CWebDavUpdateLogPos::openPage(void (CWebDavUpdateLogPos::*then)())
{
    if (m_FullPageLastSlot.isEmpty()) {
        (this->*then)();
        return;
    }
    m_Confirming = true;
    m_AfterConfirmation = then;
    request();
}

void CWebDavUpdateLogPos::handleConfirmation(bool error)
{
    const int status = m_Http->getLastStatusCode();
    if (status == 404) {
        refuseSlot(tr("the listing of a log page named %1, which is not there").arg(m_FullPageLastSlot.toString()));
        return;
    }
    if (!webDavRequestSucceeded(*m_Http, error)) {
        // m_Confirming stays set here, so a request repeated after this error asks for the same
        // slot again.
        CProtocolTransferStep::handleFinished(error);
        return;
    }
    m_Confirming = false;
    m_FullPageLastSlot = CTransferPath();
    (this->*m_AfterConfirmation)();
}

void CWebDavUpdateLogPos::handleFinished(bool error)
{
    if (m_Confirming) {
        handleConfirmation(error);
        return;
    }
    if (m_Http->getLastStatusCode() == 404) {
        openPage(&CWebDavUpdateLogPos::emitMissing);
        return;
    }
    if (webDavRequestSucceeded(*m_Http, error))
        findFreeSlot();
    else
        CProtocolTransferStep::handleFinished(error);
}

void CWebDavUpdateLogPos::findFreeSlot()
{
    const quint32 pageSize = quint32(m_OperationData->m_LogPageSize);
    // A zero size must stop here, because pageSize - 1 below would wrap around in quint32.
    if (pageSize == 0) {
        zqPrintAssert("m_LogPageSize != 0", __FILE__, __LINE__);
        emit fatal();
        return;
    }
    const QByteArray body = m_Http->getData();
    QList<CTransferPath> listing;
    // An empty or unreadable body counts as a page without slots; after a full page, that makes
    // openPage confirm the earlier page first.
    if (body.isEmpty() || !parseListDirContent(body, listing)) {
        ZQ_CRITICAL << m_Http.get() << "unable to get log Page content" << QString::fromUtf8(body.left(250));
        listing.clear();
    }
    QList<quint32> numbers = getSlotNumbers(listing);
    std::sort(numbers.begin(), numbers.end());
    // Slots run from 0 to pageSize - 1, so with a page size of 100 a listed slot 100 is refused.
    if (!numbers.isEmpty() && numbers.last() >= pageSize) {
        refuseSlot(tr("the listing of a log page names slot %1 beyond the page size %2")
                       .arg(numbers.last())
                       .arg(pageSize));
        return;
    }
    CTransferUrl messageUrl = m_OperationData->m_Url;
    const CTransferPath messagePath = m_OperationData->m_Paths.value(m_PathKey);
    messageUrl.setPath(messagePath);
    const QPair<quint32, quint32> position = getLogPosition(messageUrl);
    const quint32 freeSlot = getNextFreeSlot(numbers, position.second);
    // The folder of the page folders.
    const CTransferPath logFolder = webDavFolderOf(webDavFolderOf(messagePath));
    if (freeSlot < pageSize) {
        m_OperationData->m_Paths[m_PathKey] = slotPath(logFolder, position.first, freeSlot);
        if (numbers.isEmpty())
            openPage(&CWebDavUpdateLogPos::emitSucceeded);
        else
            emitSucceeded();
    } else if (m_PagesWalked >= MaxPageWalk) {
        refuseSlot(tr("no free log slot within %1 pages after the log position").arg(MaxPageWalk));
    } else {
        // Starting at page 5, four full pages lead to page 9; if that is full too, the count of 4
        // ends the walk.
        ++m_PagesWalked;
        m_FullPageLastSlot = slotPath(logFolder, position.first, pageSize - 1);
        // The path must change before the signal, since getRequestUrl derives the next folder to
        // list from it.
        m_OperationData->m_Paths[m_PathKey] = slotPath(logFolder, position.first + 1, 0);
        emit logPageIncremented();
    }
}

void CWebDavUpdateLogPos::emitMissing()
{
    retryOrFatal(static_cast<void (CProtocolTransferStep::*)()>(&CWebDavUpdateLogPos::missing));
}

void CWebDavUpdateLogPos::refuseSlot(const QString &reason)
{
    ZQ_CRITICAL << m_Http.get() << reason << "; the message is uploaded again later";
    if (!m_OperationData->m_Results.isEmpty()) {
        ATransfer &last = m_OperationData->m_Results.last();
        last.setHttpStatus(QNetworkReply::ProtocolUnknownError, last.getHttpStatusCode(),
                           last.getHttpStatus().method, reason);
    }
    emit fatal();
}
