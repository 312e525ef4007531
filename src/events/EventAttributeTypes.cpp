/*
 * Holds the type rules for event attributes. One switch maps each key to its declared type, and
 * isValueTypeOfKey() builds on it to decide which QVariant class a key takes.
 * isEmptyAttributeValue() takes a declared type and tells whether a value is worth writing, while
 * attributeTypeOfValue() works without a key and derives the tag from the value alone. A new key
 * needs an entry in the first switch, or it is treated as unknown and every value type is refused
 * for it.
 */
#include "events/EventAttributeTypes.h"

#include <QDateTime>
#include <QStringList>

#include "events/CMetaData.h"
#include "events/CValueList.h"

using A = CEventAttribute;

CEventAttribute::AttributeType attributeTypeOfKey(quint32 key)
{
    switch (key) {
    case A::AK_HasUserRights:
    case A::AK_FileCompressed:
    case A::AK_SourceTrashed:
    case A::AK_TargetTrashed:
    case A::AK_VersionPublished:
    case A::AK_VersionUnPublished:
    case A::AK_Commented:
    case A::AK_UnCommented:
    case A::AK_FS_IsDirectory:
    case A::AK_FS_Force:
    case A::AK_IsRecursive:
        // Boolean keys are declared with the false tag whatever they hold; isValueTypeOfKey()
        // treats both boolean tags alike.
        return A::AT_Bool_False;

    case A::AK_RegDeviceID:
    case A::AK_UserRights:
    case A::AK_FileAttributes:
    case A::AK_FilePermissions:
    case A::AK_FileDeletePathCount:
    case A::AK_HistoryID:
    case A::AK_DeviceCatagory:
    case A::AK_EventOrigin:
    case A::AK_UserID:
    case A::AK_FileID:
    case A::AK_EventID:
    case A::AK_VersionID:
    case A::AK_ParentVersionID:
    case A::AK_VersionNo:
        // The declared tag is the widest 32-bit one; the narrower AT_UInt_1 and AT_UInt_2 are
        // never returned for a key.
        return A::AT_UInt_4;

    case A::AK_FileSize:
    case A::AK_FS_FSID:
    case A::AK_FS_NewFSID:
    case A::AK_FS_FileSize:
        return A::AT_UInt_8;

    case A::AK_EventTime:
    case A::AK_FileCreateTime:
    case A::AK_FileTrashTime:
    case A::AK_VersionCreateTime:
    case A::AK_VersionDeleteTime:
    case A::AK_VersionPublishTime:
    case A::AK_CommentTime:
    case A::AK_FS_FileCreateTime:
    case A::AK_FS_FileModifyTime:
        return A::AT_DateTime;

    case A::AK_EventGroupGlobalID:
    case A::AK_UserGlobalID:
    case A::AK_FileGlobalID:
    case A::AK_VersionGlobalID:
    case A::AK_ParentVersionGlobalID:
    case A::AK_FileFingerPrint:
    case A::AK_FileCreatorID:
    case A::AK_FileTrasherID:
    case A::AK_VersionCreatorID:
    case A::AK_VersionDeleterID:
    case A::AK_VersionPublisherID:
    case A::AK_ResourceGlobalID:
    case A::AK_CommentGlobalID:
    case A::AK_CommenterID:
    case A::AK_LogPosition:
        return A::AT_ByteArray_1;

    case A::AK_UserName:
    case A::AK_RegistrationEmail:
    case A::AK_RegServerName:
    case A::AK_DeviceName:
    case A::AK_DeviceType:
        return A::AT_Utf8_1;

    case A::AK_FilePath:
    case A::AK_FileNewPath:
    case A::AK_FileName:
    case A::AK_FileNewName:
    case A::AK_VersionPublishName:
    case A::AK_FileDeletePath:
    case A::AK_ImportPathAndName:
    case A::AK_ExportPathAndName:
    case A::AK_FS_FilePath:
    case A::AK_FS_FileNewPath:
    case A::AK_FS_FileName:
    case A::AK_FS_FileNewName:
    case A::AK_LocalPath:
    case A::AK_LocalName:
        return A::AT_Utf8_2;

    case A::AK_Comment:
        return A::AT_Utf8_4;

    case A::AK_VersionIDs:
    case A::AK_ConflictedVersionIDs:
    case A::AK_ConflictedVersionNos:
        return A::AT_UInt4_List;

    case A::AK_EmailUsers:
        return A::AT_Utf8_List;

    case A::AK_VersionGlobalIDs:
    case A::AK_ConflictedVersionGlobalIDs:
        return A::AT_ByteArray_List;

    case A::AK_UserMetaData:
    case A::AK_VersionMetaData:
    case A::AK_FileMetaData:
        return A::AT_MetaData;

    default:
        return A::AT_Unknown;
    }
}

// The match is exact, with no conversion between number types: AK_FileSize is declared AT_UInt_8,
// so QVariant::ULongLong is accepted and QVariant::UInt is refused, even for a small size.
bool isValueTypeOfKey(quint32 key, int variantType)
{
    switch (attributeTypeOfKey(key)) {
    case A::AT_Bool_False:
    case A::AT_Bool_True:
        return variantType == QVariant::Bool;
    case A::AT_UInt_1:
    case A::AT_UInt_2:
    case A::AT_UInt_4:
    // A number list shares the case of single numbers, so this test alone cannot tell a list from
    // one number.
    case A::AT_UInt4_List:
        return variantType == QVariant::UInt;
    case A::AT_UInt_8:
        return variantType == QVariant::ULongLong;
    case A::AT_Double:
        return variantType == QVariant::Double;
    case A::AT_DateTime:
        return variantType == QVariant::DateTime;
    case A::AT_ByteArray_1:
    case A::AT_ByteArray_2:
    case A::AT_ByteArray_4:
    case A::AT_ByteArray_List:
        return variantType == QVariant::ByteArray;
    case A::AT_Utf8_1:
    case A::AT_Utf8_2:
    case A::AT_Utf8_4:
        return variantType == QVariant::String;
    case A::AT_Utf8_List:
        return variantType == QVariant::StringList;
    case A::AT_MetaData:
        return variantType == qMetaTypeId<CMetaData>();
    default:
        return false;
    }
}

bool isEmptyAttributeValue(CEventAttribute::AttributeType declaredType, const QVariant &value)
{
    // Runs before the switch, so a null or invalid variant is empty for every declared type,
    // booleans included.
    if (value.isNull())
        return true;
    switch (declaredType) {
    case A::AT_UInt_1:
    case A::AT_UInt_2:
    case A::AT_UInt_4:
        return value.toUInt() == 0;
    case A::AT_UInt_8:
        return value.toULongLong() == 0;
    case A::AT_Double:
        return value.toDouble() == 0;
    case A::AT_DateTime:
        return value.toDateTime().isNull();
    case A::AT_ByteArray_1:
    case A::AT_ByteArray_2:
    case A::AT_ByteArray_4:
        return value.toByteArray().isEmpty();
    case A::AT_Utf8_1:
    case A::AT_Utf8_2:
    case A::AT_Utf8_4:
        return value.toString().isEmpty();
    case A::AT_UInt4_List:
    case A::AT_ByteArray_List:
        // A variant that cannot be converted to CValueList yields a default list here and
        // therefore counts as empty.
        return value.value<CValueList>().isEmpty();
    case A::AT_Utf8_List:
        return value.toStringList().isEmpty();
    case A::AT_MetaData: {
        const CMetaData metaData = value.value<CMetaData>();
        // Both parts are needed: a name without a value is as empty as a value without a name.
        return metaData.getName().isEmpty() || metaData.getValue().isNull();
    }
    // Booleans and unknown types end here, so a stored false is not empty.
    default:
        return false;
    }
}

CEventAttribute::AttributeType attributeTypeOfValue(const QVariant &value)
{
    // The three tables are indexed by lengthClassOf(), so their entries must stay in the order
    // small, medium, large. The number 300 has class 1 and gets AT_UInt_2; 70000 has class 2 and
    // gets AT_UInt_4.
    static const A::AttributeType byteArrayTags[] = { A::AT_ByteArray_1, A::AT_ByteArray_2, A::AT_ByteArray_4 };
    static const A::AttributeType textTags[] = { A::AT_Utf8_1, A::AT_Utf8_2, A::AT_Utf8_4 };
    static const A::AttributeType numberTags[] = { A::AT_UInt_1, A::AT_UInt_2, A::AT_UInt_4 };

    const int type = value.userType();
    // The ids of the custom types are only known at run time and cannot be case labels, so they
    // are compared before the switch.
    if (type == qMetaTypeId<CValueList>()) {
        const CValueList list = value.value<CValueList>();
        // An empty list travels as an empty list of numbers.
        if (list.isEmpty() || list.first().userType() == QMetaType::UInt)
            return A::AT_UInt4_List;
        // Only the first item decides the tag, which relies on all items being of one class. A
        // list that starts with anything but an unsigned number or a byte array gives AT_Unknown.
        return list.first().userType() == QMetaType::QByteArray ? A::AT_ByteArray_List : A::AT_Unknown;
    }
    if (type == qMetaTypeId<CMetaData>())
        return A::AT_MetaData;
    switch (type) {
    case QMetaType::Bool:
        return value.toBool() ? A::AT_Bool_True : A::AT_Bool_False;
    case QMetaType::UInt:
        return numberTags[lengthClassOf(value.toUInt())];
    case QMetaType::ULongLong:
        // No narrowing happens for this class: 5 as ULongLong is tagged AT_UInt_8, while 5 as UInt
        // is tagged AT_UInt_1.
        return A::AT_UInt_8;
    case QMetaType::Double:
        return A::AT_Double;
    case QMetaType::QDateTime:
        return A::AT_DateTime;
    case QMetaType::QStringList:
        return A::AT_Utf8_List;
    case QMetaType::QString:
        // The class comes from the UTF-8 byte count, not the number of characters: 200 characters
        // of two bytes each make 400 bytes and so AT_Utf8_2, where a character count would pick
        // AT_Utf8_1.
        return textTags[lengthClassOf(quint64(value.toString().toUtf8().size()))];
    case QMetaType::QByteArray:
        return byteArrayTags[lengthClassOf(quint64(value.toByteArray().size()))];
    // A signed int also lands here, so numbers have to be stored as unsigned to get a tag.
    default:
        return A::AT_Unknown;
    }
}
