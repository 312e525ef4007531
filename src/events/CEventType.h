#pragma once

#include <QFlags>
#include <QObject>

// What happened, where an event came from, and how a reader may treat a
// record of a type it does not know. The numbers are part of the binary
// event format and of the stored data: they never change meaning.
class CEventType
{
    Q_GADGET

public:
    enum EventType : quint32 {
        ET_GlobalBegin = 0,
        ET_JoinSpace = 1,
        ET_LeaveSpace = 2,
        ET_KickUser = 3,
        ET_InviteUser = 4,
        ET_SetUserData = 5,
        ET_NewFileVersion = 6,
        ET_CreateFileVersion = 7,
        ET_MoveFile = 8,
        ET_DeleteFileVersion = 9,
        ET_SetCurrentFileVersion = 10,
        ET_SetFileData = 11,
        ET_SetVersionData = 12,
        ET_CreateDirectory = 13,
        ET_MoveDirectory = 14,
        ET_DeleteDirectory = 15,
        ET_SetPublishData = 16,
        ET_SetCommentData = 17,
        ET_GlobalEnd = 18,

        ET_LocalBegin = 10000,
        ET_PurgeFile = 10001,
        ET_PurgeDirectory = 10002,
        ET_UnPurgeFileVersion = 10003,
        ET_UnPurgeDirectory = 10004,
        ET_UnPurgeSpace = 10005,
        ET_UnPurgeSpaceFromBackup = 10006,
        ET_ImportFileVersion = 10007,
        ET_ExportFileVersion = 10008,
        ET_FS_FileCreated = 10009,
        ET_FS_FileModified = 10010,
        ET_FS_FileMoved = 10011,
        ET_FS_FileDeleted = 10012,
        ET_LocalEnd = 10013,

        // Outcomes of reading; never the type of a valid record.
        ET_InternalBegin = 64535,
        ET_EndOfStream = 64536,
        ET_Ignore = 64537,
        ET_Upgrade = 64538,
        ET_Corrupted = 64539,
        ET_InternalEnd = 64540
    };
    Q_ENUM(EventType)

    enum EventOrigin { EO_Log = 1, EO_Api = 2, EO_Gui = 3, EO_Internal = 4 };
    Q_ENUM(EventOrigin)

    enum EventFlag { EF_None = 0, EF_MayIgnore = 1 };
    Q_ENUM(EventFlag)
    Q_DECLARE_FLAGS(EventFlags, EventFlag)
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CEventType::EventFlags)
