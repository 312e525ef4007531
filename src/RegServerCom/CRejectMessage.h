#pragma once

#include <QString>

#include "RegServerCom/CRegServerMessage.h"

// The refusal of a received invitation, sent to the inviting user.
class CRejectMessage : public CRegServerMessage
{
public:
    CRejectMessage(quint32 rowID, quint32 spaceID);

    bool prepare() override { return true; }
    bool send() override;
    QString getReceiver() const override;
    void write(CEncryptedXMLWriter &writer) override;
    void readFields(CEncryptedXMLReader &reader) override;

    QString rejectUserName;
    QString rejectRegServerName;
    QString rejectSpaceName;
    QString rejectGlobalSpaceID;
};
