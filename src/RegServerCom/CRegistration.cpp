#include "RegServerCom/CRegistration.h"

#include "RegServerCom/CRegServer.h"
#include "cryptography/CCryptoSecrets.h"
#include "misc/CClientVersion.h"
#include "threading/logging/CLogStream.h"

CRegistration::CRegistration(const QString &regServerName)
    : m_RegServerName(regServerName)
{
    const CTransferUrl url = regServer()->getRegServerUrl(regServerName);
    if (!url.isValid()) {
        if (regServerName.isEmpty())
            ZQ_CRITICAL << "Invalid URL, no Reg Server specified";
        else
            ZQ_CRITICAL << "Invalid URL, or Reg Server name found" << regServerName;
    }
    m_Access.init(regServerName, CRegServerAccess::serverKeyName(regServerName), url,
                  CCryptoSecrets::keyStorePassword());
}

CRegistration::~CRegistration() = default;

QByteArray CRegistration::clientVersionElement()
{
    return "<clientversion>" + CClientVersion().toShortString().toUtf8() + "</clientversion>";
}

QString CRegistration::requestText(const char *command, const QByteArray &body, int &result)
{
    QString answer;
    result = m_Access.sendAuthorized(command, body, &answer);
    if (result != CRegServerAccess::eOK)
        return QString();
    if (answer.isEmpty()) {
        result = CRegServerAccess::eNoAnswer;
        return QString();
    }
    const QString end = QStringLiteral("</korvalink>");
    const int position = answer.indexOf(end);
    return position < 0 ? answer : answer.left(position + end.size());
}

QString CRegistration::getRegServerList(int &result)
{
    return requestText("getRegServerList", clientVersionElement(), result);
}
