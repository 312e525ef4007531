/*
 * Creates a collection at or above the step's path by sending MKCOL to a URL cut back m_Level
 * times.
 */
#include "transfer/CWebDavMkCol.h"

#include "transfer/WebDavStepRules.h"

CWebDavMkCol::CWebDavMkCol(std::shared_ptr<CHTTPImpl> http, CHttpProtocol::OperationData *data, int pathKey,
                           uint level, QState *parent)
    : CProtocolTransferStep(std::move(http), data, pathKey, parent)
    , m_Level(level)
{
}

CTransferUrl CWebDavMkCol::getRequestUrl() const
{
    CTransferPath path = m_OperationData->m_Paths.value(m_PathKey);
    // With /a/b/x, level 1 gives /a/b/ and level 2 gives /a/.
    for (uint i = 0; i < m_Level; ++i)
        path = webDavFolderOf(path);
    CTransferUrl url = m_OperationData->m_Url;
    url.setPath(path);
    return url;
}

void CWebDavMkCol::start()
{
    m_Http->mkcol();
}
