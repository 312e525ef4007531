#pragma once

#include <QObject>
#include <QString>

#include "RegServerCom/CRegServerMessage.h"

// Tells one member of a server's Spaces that the server's data changed.
// The element names (two "svr", two "srv") are those other clients read.
class CChangeServerMessage : public QObject, public CRegServerMessage
{
    Q_OBJECT

public:
    CChangeServerMessage(quint32 rowID, quint32 spaceID);

    bool prepare() override { return true; }
    bool send() override;
    QString getReceiver() const override;
    void write(CEncryptedXMLWriter &writer) override;
    void readFields(CEncryptedXMLReader &reader) override;

    QString svrServerGlobalID;
    quint32 svrAddressID = 0;
    QString srvUrl;
    quint32 srvPageSize = 0;
};
