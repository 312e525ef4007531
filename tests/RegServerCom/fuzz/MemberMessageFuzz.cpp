/*
 * Turns raw bytes into a message text, runs it through the poller with handlers that only count
 * their calls, and checks the result against that count. A broken rule prints one line and aborts,
 * which is how a fuzzer notices it. The poller is created once and reused, so the count must be
 * reset for each input.
 */
#include "MemberMessageFuzz.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerPollerTask.h"

namespace {

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// Calls abort itself, so the check also works in builds where assert macros are disabled.
void require(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "member message fuzz: %s\n", what);
        abort();
    }
}

// Every handler records its call and reports success; nothing reaches the
// Spaces, the servers, the database or the network.
class CRecordingPoller : public CRegServerPollerTask
{
public:
    CRecordingPoller() : CRegServerPollerTask(sRegServer()) {}

    // The comma expression counts the call first and then yields true.
    bool acknowledgeMessage(int) override { return ++m_Calls, true; }
    bool handleInvitationMessage(int, const QString &, int, bool &) override { return ++m_Calls, true; }
    void handleDeclineMessage(CXMLReader) override { ++m_Calls; }
    bool handleKickedMessage(const QString &) override { return ++m_Calls, true; }
    bool handleDeleteMessage(CXMLReader) override { return ++m_Calls, true; }
    bool handleEmailChangedMessage(CXMLReader) override { return ++m_Calls, true; }
    void handleServerUrlMessage(CXMLReader) override { ++m_Calls; }
    void handleServerAccessMessage(CXMLReader) override { ++m_Calls; }
    void handleDepotRevokedMessage(CXMLReader) override { ++m_Calls; }

    int m_Calls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(&quietHandler);
    Q_UNUSED(previous);
    static CRecordingPoller *poller = new CRecordingPoller;

    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), int(size));
    bool newInvitation = false;
    poller->m_Calls = 0;
    const bool done = poller->processRegServerMessage(1, text, newInvitation);
    QString document;
    // A kept message must both fail to unwrap and leave the count at zero; a single handler call
    // already breaks the rule.
    if (!done)
        require(!CRegServerPollerTask::unwrapMessage(text, document) && poller->m_Calls == 0,
                "a message with a valid armour stayed in the box");
    else
        require(poller->m_Calls >= 1, "a message was done without being deleted");
    require(!newInvitation, "a recorder cannot have stored an invitation");
    return 0;
}
