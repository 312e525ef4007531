#pragma once

#include <QList>

#include "db/HistoryKinds.h"

// The states of a history row (its Status column) and the two derived
// values every reader needs: the state a still-open entry takes when it is
// closed without further news, and on which side of a transfer a state is.
namespace History {

enum _Status_ {
    // Shown while the row's resource sits in a transfer table; never stored.
    H_S_DOWNLOAD_IN_PROGRESS = -4,
    H_S_DOWNLOAD_SCHEDULED = -3,
    H_S_UPLOAD_IN_PROGRESS = -2,
    H_S_UPLOAD_SCHEDULED = -1,

    H_S_UNKNOWN = 0,
    H_S_NEW = 100,
    H_S_DELAYED = 110,
    H_S_OUTGOING = 120,
    H_S_OUTGOING_DELAYED = 125,
    H_S_UPLOADED = 130,
    H_S_SENT = 140,
    H_S_SENT_DELAYED = 145,
    H_S_UPLOAD_COMPLETE = 150,
    H_S_UPLOAD_ERROR = 160,
    H_S_UPLOAD_FAILED = 170,
    H_S_SENDING = 290,
    H_S_EVENT_OUT = 300,
    H_S_EVENT_SENT = 310,
    H_S_EVENT_COMPLETE = 320,
    H_S_EVENT_FAILED = 330,
    H_S_RECEIVED = 500,
    H_S_RECEIVED_ERROR = 510,
    H_S_RECEIVED_COMPLETE = 520,
    H_S_RECEIVED_FAILED = 530,
    H_S_EVENT_RECEIVED = 700,
    H_S_EVENT_PROCESSED = 710
};

enum TransferDirection { TD_None = 0, TD_Upload = 1, TD_Download = 2 };

// The state an open entry takes when it is closed without news; 0 when the
// state has none (125 and 145 among them, and every finished state).
int finalStatus(int status);

// TD_Upload for the states of the sending side, TD_Download for the
// receiving side, TD_None for finished states.
int transferDirection(int status);

// The states of entries still in progress, as the statement layer lists them.
QList<int> openStatuses();

} // namespace History
