#pragma once

#include <QByteArray>
#include <QString>

#include "RegServerCom/CRegServerAccess.h"
#include "kernel/CKernel.h"

class CXMLReader;

// One conversation with one registration server, built on the stack by its
// caller: one method per command. Only the commands the registration data
// needs are here yet.
class CRegistration : public CKernel
{
public:
    explicit CRegistration(const QString &regServerName);
    virtual ~CRegistration();

    void setUrl(const CTransferUrl &url) { m_Access.setUrl(url); }
    CRegServerAccess &access() { return m_Access; }

    // An authorized command whose answer is returned as text, cut after the
    // root's end tag; empty with a non-zero result on failure.
    QString requestText(const char *command, const QByteArray &body, int &result);
    QString getRegServerList(int &result);

    // The client version element.
    static QByteArray clientVersionElement();

private:
    QString m_RegServerName;
    CRegServerAccess m_Access;
};
