/*
 * Fixes the numbers that stand in a binary event record for attribute keys, entry flags and value
 * tags, so changing an existing number makes records already written unreadable or misread. Keys
 * fall into a global range, which may go to the server, and a device-local range, which the server
 * form leaves out. When writing, a key's declared tag selects the encoding and the length narrows
 * it; when reading, the tag in the record alone selects the decoding. The range tests let both
 * sides tell known keys from unknown ones.
 */
#pragma once

#include <QFlags>
#include <QObject>

// The attribute keys of an event, the flags of an attribute entry and the
// type tags of attribute values. Part of the binary event format.
class CEventAttribute
{
    Q_GADGET

public:
    enum AttributeKey : quint16 {
        // The Begin and End names are exclusive bounds, so real global keys run from 1 to 54. A
        // key added at the end takes 55 and AK_GlobalEnd must move up, or isGlobalKey() refuses
        // the new key.
        AK_GlobalBegin = 0,
        AK_EventGroupGlobalID = 1,
        AK_EventTime = 2,
        AK_UserGlobalID = 3,
        AK_UserName = 4,
        AK_RegistrationEmail = 5,
        AK_RegDeviceID = 6,
        AK_HasUserRights = 7,
        AK_UserRights = 8,
        AK_UserMetaData = 9,
        AK_FilePath = 10,
        AK_FileNewPath = 11,
        AK_FileName = 12,
        AK_FileNewName = 13,
        AK_VersionPublishName = 14,
        AK_FileGlobalID = 15,
        AK_VersionGlobalID = 16,
        AK_ParentVersionGlobalID = 17,
        AK_FileSize = 18,
        AK_FileFingerPrint = 19,
        AK_FileCreateTime = 20,
        AK_FileTrashTime = 21,
        AK_VersionCreateTime = 22,
        AK_VersionDeleteTime = 23,
        AK_VersionPublishTime = 24,
        AK_FileCreatorID = 25,
        AK_FileTrasherID = 26,
        AK_VersionCreatorID = 27,
        AK_VersionDeleterID = 28,
        AK_VersionPublisherID = 29,
        AK_FileAttributes = 30,
        AK_FilePermissions = 31,
        AK_FileCompressed = 32,
        AK_ResourceGlobalID = 33,
        AK_FileDeletePath = 34,
        AK_FileDeletePathCount = 35,
        AK_SourceTrashed = 36,
        AK_TargetTrashed = 37,
        AK_VersionGlobalIDs = 38,
        AK_ConflictedVersionGlobalIDs = 39,
        AK_VersionMetaData = 40,
        AK_FileMetaData = 41,
        AK_VersionPublished = 42,
        AK_VersionUnPublished = 43,
        AK_Commented = 44,
        AK_UnCommented = 45,
        AK_CommentGlobalID = 46,
        AK_Comment = 47,
        AK_CommentTime = 48,
        AK_CommenterID = 49,
        AK_RegServerName = 50,
        AK_HistoryID = 51,
        AK_DeviceCatagory = 52,
        AK_DeviceName = 53,
        AK_DeviceType = 54,
        AK_GlobalEnd = 55,

        // Device-local keys: never in the server form.
        AK_LocalBegin = 10000,
        AK_EventOrigin = 10001,
        AK_LogPosition = 10002,
        AK_UserID = 10003,
        AK_FileID = 10004,
        AK_EventID = 10005,
        AK_VersionID = 10006,
        AK_ParentVersionID = 10007,
        AK_VersionIDs = 10008,
        AK_ConflictedVersionIDs = 10009,
        AK_ImportPathAndName = 10010,
        AK_ExportPathAndName = 10011,
        AK_FS_IsDirectory = 10012,
        AK_FS_FilePath = 10013,
        AK_FS_FileNewPath = 10014,
        AK_FS_FileName = 10015,
        AK_FS_FileNewName = 10016,
        AK_FS_FSID = 10017,
        AK_FS_NewFSID = 10018,
        AK_FS_FileSize = 10019,
        AK_FS_FileCreateTime = 10020,
        AK_FS_FileModifyTime = 10021,
        AK_FS_Force = 10022,
        AK_IsRecursive = 10023,
        AK_LocalPath = 10024,
        AK_LocalName = 10025,
        AK_VersionNo = 10026,
        AK_ConflictedVersionNos = 10027,
        AK_EmailUsers = 10028,
        // Exclusive as well: 10028 is the highest local key accepted.
        AK_LocalEnd = 10029,

        AK_InternalBegin = 64535,
        // Closes the attribute list of a record. It lies in neither key range, so isKnownKey() is
        // false for it and it cannot be written as an ordinary attribute, yet it fits the two
        // bytes of a key.
        AK_EndOfEvent = 64536,
        AK_InternalEnd = 64537
    };
    Q_ENUM(AttributeKey)

    enum AttributeFlag { AF_None = 0, AF_MayIgnore = 1 };
    Q_ENUM(AttributeFlag)
    Q_DECLARE_FLAGS(AttributeFlags, AttributeFlag)

    // The type tag of a value. A key's declared type names a class: the
    // writer picks the actual width by value and length.
    enum AttributeType : quint8 {
        AT_Unknown = 0,
        // The two bool tags carry the value themselves; no byte follows them.
        AT_Bool_False = 1,
        AT_Bool_True = 2,
        // The 1, 2 and 4 byte tags of a group must stay consecutive: the writer adds a length
        // class of 0, 1 or 2 to the first tag.
        AT_UInt_1 = 3,
        AT_UInt_2 = 4,
        AT_UInt_4 = 5,
        AT_UInt_8 = 6,
        AT_Double = 7,
        AT_DateTime = 8,
        AT_ByteArray_1 = 9,
        AT_ByteArray_2 = 10,
        AT_ByteArray_4 = 11,
        AT_Utf8_1 = 12,
        AT_Utf8_2 = 13,
        AT_Utf8_4 = 14,
        AT_UInt4_List = 15,
        AT_Utf8_List = 16,
        AT_ByteArray_List = 17,
        AT_MetaData = 18,
        AT_End = 19,
        AT_Begin = 0,
        // An alias, like the three below: AT_UInt equals AT_UInt_4, so both names cannot be cases
        // of one switch.
        AT_Bool = 1,
        AT_UInt = 5,
        AT_ByteArray = 11,
        AT_Utf8 = 14
    };
    Q_ENUM(AttributeType)

    static bool isGlobalKey(quint32 key) { return key > AK_GlobalBegin && key < AK_GlobalEnd; }
    static bool isLocalKey(quint32 key) { return key > AK_LocalBegin && key < AK_LocalEnd; }
    static bool isKnownKey(quint32 key) { return isGlobalKey(key) || isLocalKey(key); }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CEventAttribute::AttributeFlags)
