#pragma once

#include "transfer/CProtocolTransferStep.h"

// PROPFIND (depth 0) of the folder that holds its path.
class CWebDavParentFolderExists : public CProtocolTransferStep
{
    Q_OBJECT

public:
    using CProtocolTransferStep::CProtocolTransferStep;

protected:
    CTransferUrl getRequestUrl() const override;
    void start() override;
};
