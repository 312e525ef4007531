/*
 * Carries one notification as a copyable value. The type is fixed at construction and the sequence
 * number has no setter; the Space, path, user, detail, time and mailed flag can be filled in
 * afterwards through setters, and getText gives the finished text. The static functions need no
 * event: they take plain numbers for a type, group or category and give its text, its category or
 * the set of types that belong to it.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

// One occurrence the user is to be told about (a conflict, an error, an
// invitation, a member change, a new file or comment, a mail outcome), with
// the texts its type needs. Copies keep the sequence number, so equality
// identifies one event and its copies.
class CNotificationEvent
{
    // Gives this class, which is no QObject, a meta object; the Q_ENUM lines below need one to
    // make the enum names readable at run time.
    Q_GADGET

public:
    // The values are written out with gaps between the ranges, so a type can be added to its range
    // without renumbering the others.
    enum NotificationEventType {
        NET_Undefined = 0,
        NET_NameConflict = 1,
        NET_VersionConflict = 2,
        NET_InvalidPathName = 3,
        NET_FailedToDeleteDirectory = 50,
        NET_ExportFailed = 51,
        NET_FileReplacedBySpecialFile = 52,
        NET_RunningOutOfDiskFreeSpace = 70,
        NET_NotEnoughDiskFreeSpace = 71,
        NET_DecryptError = 80,
        NET_SpaceScheduledForDelete = 91,
        NET_InvitationSent = 100,
        NET_InvitationReceived = 101,
        NET_InvitationFailed = 102,
        NET_InvitationDeclined = 103,
        NET_MessageUnreadable = 104,
        NET_MessageDropped = 105,
        NET_RegServerKeyRefused = 106,
        NET_ServerAccessSent = 190,
        NET_ServerAccessReceived = 191,
        NET_ServerAccessFailedToSend = 192,
        NET_ServerAccessRevoked = 193,
        NET_UserJoined = 200,
        NET_UserLeft = 201,
        NET_SelfLeft = 202,
        NET_SelfKicked = 203,
        NET_RegEmailChanged = 290,
        NET_NewFileReceived = 300,
        NET_NewVersionReceived = 301,
        NET_CommentReceived = 400,
        NET_NotificationEMailSent = 500,
        NET_NotificationEMailUserNotFound = 501,
        NET_NotificationEMailTooMany = 502,
        NET_NotificationEMailGeneralError = 503,
    };
    Q_ENUM(NotificationEventType)

    enum NotificationEventGroup {
        // Groups simply count up and are no bits: 3 is NEG_Invitations, not NEG_Conflicts joined
        // with NEG_Errors.
        NEG_Undefined = 0,
        NEG_Conflicts = 1,
        NEG_Errors = 2,
        NEG_Invitations = 3,
        NEG_ServerAccess = 4,
        NEG_Members = 5,
        NEG_NotificationEMail = 6,
    };
    Q_ENUM(NotificationEventGroup)

    enum NotificationCategory {
        // Unlike the groups, the basic categories are single bits, so several can be joined in one
        // number and tested with a mask.
        NC_None = 0,
        NC_ConflictsAndErrors = 1,
        NC_InvitationsAndMembers = 2,
        NC_FilesAndVersions = 4,
        NC_Comments = 8,
        // 2 + 4 + 8: the basic categories without conflicts and errors.
        NC_SentAndReceived = 14,
        // 1 + 2 + 4 + 8. A further category bit has to be added to this sum as well.
        NC_All = 15,
    };
    Q_ENUM(NotificationCategory)

    explicit CNotificationEvent(NotificationEventType type = NET_Undefined);
    virtual ~CNotificationEvent();
    CNotificationEvent(const CNotificationEvent &) = default;
    // Assignment takes over the sequence number and type too, so the target gives up its own
    // identity and becomes a copy of the source.
    CNotificationEvent &operator=(const CNotificationEvent &) = default;

    bool operator==(const CNotificationEvent &other) const;
    bool operator!=(const CNotificationEvent &other) const { return !(*this == other); }

    NotificationEventType getType() const { return m_Type; }
    qint32 getSequenceNumber() const { return m_SequenceNumber; }
    QDateTime getTimeStamp() const { return m_TimeStamp; }
    QString getSpaceName() const { return m_SpaceName; }
    QString getFilePath() const { return m_FilePath; }
    QString getUserName() const { return m_UserName; }
    QString getDetail() const { return m_Detail; }
    bool isMailed() const { return m_Mailed; }
    void setSpaceName(const QString &text) { m_SpaceName = text; }
    void setFilePath(const QString &text) { m_FilePath = text; }
    void setUserName(const QString &text) { m_UserName = text; }
    void setDetail(const QString &text) { m_Detail = text; }
    void setMailed(bool mailed) { m_Mailed = mailed; }
    void setTimeStamp(const QDateTime &timeStamp) { m_TimeStamp = timeStamp; }

    // The single-event text, with the event's time in front when asked.
    QString getText(bool withTime) const;

    static QString getTypeText(int type, int count);
    static QString getGroupText(int group, int count);
    static QString getCategoryText(int category, int count);
    static NotificationCategory getCategory(int type);
    static QSet<int> getGroupTypes(int group);
    static QSet<int> getCategoryTypes(int category);

private:
    // This field and m_Type have no initial value here, so a constructor written by hand must set
    // both; the defaulted copy carries them over.
    qint32 m_SequenceNumber;
    NotificationEventType m_Type;
    QString m_SpaceName;
    QString m_FilePath;
    QString m_UserName;
    QString m_Detail;
    QDateTime m_TimeStamp;
    bool m_Mailed = false;
};
