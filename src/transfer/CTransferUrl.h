#pragma once

#include <QByteArray>
#include <QDebug>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include "transfer/CTransferPath.h"

// A server address with the protocol it speaks. The logical scheme
// ("zq2s", "davs", ...) gives the type and is stored as the physical scheme
// "http" or "https", so the URL goes to the HTTP layer as it is; the text
// form for storage and exchange (asString with all parts) writes the logical
// scheme back. Streamed into a QDebug or a log statement, a URL never shows
// its user name or password.
class CTransferUrl
{
public:
    enum Type : qint32 { eInvalid = -1, eZQ1 = 0, eZQ2 = 1, eDAV = 2, eZQP = 3 };

    enum UrlPart {
        eUserName = 0x01,
        ePassword = 0x02,
        eHost = 0x04,
        ePort = 0x08,
        eScheme = 0x10,
        ePath = 0x20,
        eQuery = 0x40,
        eFragment = 0x80,
        eAllParts = 0xFF,
    };

    enum Encoding { Encoded = 0, Unencoded = 1 };

    CTransferUrl() = default;
    explicit CTransferUrl(const QString &text);
    explicit CTransferUrl(const QUrl &url);
    CTransferUrl(const CTransferUrl &other) = default;
    CTransferUrl &operator=(const CTransferUrl &other) = default;
    virtual ~CTransferUrl() = default;

    void setEncodedUrl(const QByteArray &encoded);

    QUrl getUrl() const { return m_Url; }
    Type getType() const { return m_Type; }
    QString getScheme() const { return m_Url.scheme(); }
    QString getLogicalScheme() const;
    QString getHost() const { return m_Url.host(); }
    int getPort(int defaultPort = -1) const { return m_Url.port(defaultPort); }
    QString getUserName() const { return m_Url.userName(QUrl::FullyDecoded); }
    QString getPassword() const { return m_Url.password(QUrl::FullyDecoded); }
    CTransferPath getPath() const;
    // The decoded value of a query item; empty when there is none.
    QString getQueryItem(const QString &key) const;

    // Logs why a URL that is not empty is not valid.
    bool isValid() const;
    bool isEmpty() const { return m_Url.isEmpty(); }
    bool isEqual(const CTransferUrl &other, int parts) const;

    QString asString(int parts = eAllParts, bool logicalProtocol = true, Encoding isEncoded = Encoded) const;
    QString toString(QUrl::FormattingOptions options = QUrl::PrettyDecoded) const;

    bool operator==(const CTransferUrl &other) const;
    bool operator!=(const CTransferUrl &other) const { return !(*this == other); }

    void setUserName(const QString &userName);
    void setPassword(const QString &password);
    void setPath(const CTransferPath &path);
    void setQueryItem(const QString &value, const QString &key);
    void setRestoreID(qint64 restoreID);
    void setSeekPos(quint64 seekPos);
    void setMaximumLength(quint64 maximumLength);
    // An empty text makes a new cookie.
    void setCookie(const QString &cookie = QString());

    static CTransferUrl moveToServer(const CTransferUrl &spaceUrl, const CTransferUrl &serverUrl);
    static QString createCookie();
    static CTransferUrl getUpdateCheckUrl(const QString &versionNumber, const QString &language,
                                          const QString &platform, const QString &distributor);
    static CTransferUrl getLogUploadUrl();
    static bool isSupportedScheme(const QString &scheme);

private:
    void evaluateType();
    void setInvalidUrl(const QString &text);
    QString composeString(int parts, const QString &scheme, Encoding isEncoded) const;

    Type m_Type = eInvalid;
    QUrl m_Url;
};

QDebug operator<<(QDebug debug, const CTransferUrl &url);

Q_DECLARE_METATYPE(CTransferUrl)
