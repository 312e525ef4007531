#pragma once

#include "transfer/CProtocolTransferStep.h"

// Lists the log page folder of the message slot (path key 1) and moves the
// slot to the next free one: succeeded() on this page, logPageIncremented()
// when the page is full (slot 0 of the next page), missing() when the page
// folder does not exist.
//
// The walk is bounded: a page counts as full only when its listing names
// every slot from the wanted one to its last and no slot beyond the page
// size, and it goes at most MaxPageWalk pages beyond the page of the log
// position; beyond, the upload fails (fatal) and is tried again later, so a
// message never lands where readers of the log do not look. A page the walk
// reached must agree with the full page before it: when it is missing or
// names no slot, the message would open it, and that is taken only once
// the last slot of the page before answers by itself; a listing that
// named a slot which is not there fails the upload the same way.
class CWebDavUpdateLogPos : public CProtocolTransferStep
{
    Q_OBJECT

public:
    static constexpr int MaxPageWalk = 4;

    using CProtocolTransferStep::CProtocolTransferStep;

    void resetRetryCount() override
    {
        CProtocolTransferStep::resetRetryCount();
        m_PagesWalked = 0;
        m_FullPageLastSlot = CTransferPath();
        m_Confirming = false;
    }

signals:
    void missing();
    void logPageIncremented();

protected:
    CTransferUrl getRequestUrl() const override;
    void start() override;
    void handleFinished(bool error) override;

private:
    void findFreeSlot();
    // Opening the page reached: at once when no full page lies behind,
    // else after the full page's last slot has answered.
    void openPage(void (CWebDavUpdateLogPos::*then)());
    void handleConfirmation(bool error);
    void emitMissing();
    // Ends the upload with the reason in the result of the last request.
    void refuseSlot(const QString &reason);

    int m_PagesWalked = 0;
    // The last slot of the page the walk found full, and what follows its
    // confirmation.
    CTransferPath m_FullPageLastSlot;
    bool m_Confirming = false;
    void (CWebDavUpdateLogPos::*m_AfterConfirmation)() = nullptr;
};
