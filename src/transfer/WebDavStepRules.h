#pragma once

#include <QtGlobal>

#include "transfer/CHttpProtocol.h"
#include "transfer/CProtocolTransferStage.h"
#include "transfer/CTransferPath.h"

class QFinalState;
class CHTTPImpl;

// Rules shared by the request steps and stages of the WebDAV client.

// The folder that holds the path, ending with "/": /a/b and /a/b/ give /a/.
CTransferPath webDavFolderOf(const CTransferPath &path);

// The size of the upload of the operation: its device's, or its bytes'.
qint64 webDavLocalLength(const CHttpProtocol::OperationData &data);

// The first bytes of the upload, read from the start of the device or the
// bytes; empty when the device cannot be read.
QByteArray webDavLocalHeader(const CHttpProtocol::OperationData &data, int length);

// True when the request reported no error and its status is 2xx.
bool webDavRequestSucceeded(const CHTTPImpl &http, bool error);
bool webDavIsTimeout(const CHTTPImpl &http);

// A final state of the stage whose entry raises the stage's signal.
QFinalState *addWebDavStageEnd(CProtocolTransferStage *stage, void (CProtocolTransferStage::*signal)());
