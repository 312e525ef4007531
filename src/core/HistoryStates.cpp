/*
 * Sorts history states by fixed switches that work on the number alone and change no row. The
 * closing state and the transfer direction are decided separately, so a new state has to be
 * entered in each switch it concerns; otherwise it falls to the defaults.
 */
#include "core/HistoryStates.h"

#include "db/CDBAPI.h"

namespace History {

int finalStatus(int status)
{
    switch (status) {
    case H_S_NEW:
    case H_S_DELAYED:
    case H_S_UPLOADED:
        return H_S_UPLOAD_FAILED;
    case H_S_OUTGOING:
    case H_S_SENT:
        return H_S_UPLOAD_COMPLETE;
    case H_S_SENDING:
    case H_S_EVENT_SENT:
        return H_S_EVENT_COMPLETE;
    case H_S_EVENT_OUT:
        return H_S_EVENT_FAILED;
    case H_S_RECEIVED:
        return H_S_RECEIVED_COMPLETE;
    case H_S_RECEIVED_ERROR:
        return H_S_RECEIVED_FAILED;
    case H_S_EVENT_RECEIVED:
        return H_S_EVENT_PROCESSED;
    // Negative transfer states and unlisted numbers end here too, so check for 0 before taking the
    // result as a new state.
    default:
        return H_S_UNKNOWN;
    }
}

int transferDirection(int status)
{
    switch (status) {
    case H_S_NEW:
    case H_S_DELAYED:
    case H_S_OUTGOING:
    // Counts as an upload, as 145 does, although finalStatus has no closing state for either.
    case H_S_OUTGOING_DELAYED:
    case H_S_UPLOADED:
    case H_S_SENT:
    case H_S_SENT_DELAYED:
    case H_S_SENDING:
    case H_S_EVENT_OUT:
    case H_S_EVENT_SENT:
    case H_S_UPLOAD_SCHEDULED:
    case H_S_UPLOAD_IN_PROGRESS:
        return TD_Upload;
    case H_S_RECEIVED:
    case H_S_RECEIVED_ERROR:
    case H_S_EVENT_RECEIVED:
    case H_S_DOWNLOAD_SCHEDULED:
    case H_S_DOWNLOAD_IN_PROGRESS:
        return TD_Download;
    default:
        return TD_None;
    }
}

QList<int> openStatuses()
{
    // Plain concatenation: a status in both lists would appear twice.
    return CDBAPI::getHistoryStatusesA() + CDBAPI::getHistoryStatusesB();
}

} // namespace History
