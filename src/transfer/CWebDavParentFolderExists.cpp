/*
 * Points the request at the enclosing folder instead of the path itself, leaving the reply to the
 * base class.
 */
#include "transfer/CWebDavParentFolderExists.h"

#include "transfer/WebDavStepRules.h"

CTransferUrl CWebDavParentFolderExists::getRequestUrl() const
{
    CTransferUrl url = m_OperationData->m_Url;
    url.setPath(webDavFolderOf(m_OperationData->m_Paths.value(m_PathKey)));
    return url;
}

void CWebDavParentFolderExists::start()
{
    m_Http->propfind(eAllProperties, 0);
}
