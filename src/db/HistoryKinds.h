#pragma once

#include <QObject>

// The numbers of a history row that the database layer checks: where the
// entry came from (Origin) and the range of event kinds (Event). The history
// adds its states and the names of the kinds in between.
namespace History {
Q_NAMESPACE

enum _Origin_ { H_O_UNKNOWN = 0, H_LOG = 1, H_GUI = 2 };
Q_ENUM_NS(_Origin_)

enum _Event_ {
    H_E_UNKNOWN = 0,
    H_E_ERROR = 1,
    H_E_CREATE_FILE = 2,
    H_E_NEW_VERSION = 3,
    H_E_USER_JOINED = 4,
    H_E_USER_REMOVED = 5,
    H_E_USER_REMOVED_BY_EMAIL = 6,
    H_E_USER_LEFT = 7,
    H_E_USER_INVITED = 8,
    H_E_USER_INVITED_BY_EMAIL = 9,
    H_E_USER_INVITED_SELF = 10,
    H_E_RENAME_DIRECTORY = 11,
    H_E_MOVE_DIRECTORY = 12,
    H_E_TRASH_DIRECTORY = 13,
    H_E_RESTORE_DIRECTORY = 14,
    H_E_RENAME_FILE = 15,
    H_E_MOVE_FILE = 16,
    H_E_TRASH_FILE = 17,
    H_E_RESTORE_FILE = 18,
    H_E_DELETE_FILE_VERSION = 19,
    H_E_DELETE_DIRECTORY = 20,
    H_E_SET_CURRENT_FILE_VERSION = 21,
    H_E_CREATE_DIRECTORY = 22,
    H_E_SET_FILE_DATA = 23,
    H_E_COUNT = 24
};

} // namespace History
