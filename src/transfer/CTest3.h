/*
 * Declares a step that checks whether the server can describe the collection after its creation
 * was requested.
 */
#pragma once

#include "transfer/CWebDavTestStep.h"

// PROPFIND of the collection Test2 made.
class CTest3 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest3(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
