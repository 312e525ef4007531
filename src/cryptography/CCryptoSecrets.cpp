/*
 * Supplies key material, pass phrases, salts and codes at two levels. The builtIn functions return
 * compiled-in constants without touching the settings; the accessors read the matching setting
 * through sSettings on each call and cache nothing here, so they need the settings to be available
 * and follow whatever getString returns at that moment. Accessors that return QByteArray convert
 * the setting's text to Latin-1.
 */
#include "cryptography/CCryptoSecrets.h"

#include "core/CGlobal.h"
#include "kernel/CSettings.h"

QString CCryptoSecrets::builtInMasterKeyMaterial()
{
    static const char material[] = "\x4b\xf8\x72\x76\xe5\x6c\x69\x6e\x6b\xb7\x53\x63\x68\x6c\xfc\x73"
                                   "\x73\x65\x6c\xa7\x4d\x61\xee\x74\x72\x65\x23\x32\x30\x31\x33\xd8";
    // The explicit length leaves out the terminating zero, giving 32. Latin-1 maps each byte to
    // exactly one character, so bytes above 0x7F keep their value; reading them as UTF-8 would
    // change the text.
    return QString::fromLatin1(material, sizeof(material) - 1);
}

QString CCryptoSecrets::builtInCachePassPhrase()
{
    return QStringLiteral("Korva-Cache/Phrase.2013$ZQ");
}

QString CCryptoSecrets::builtInKeyStorePassword()
{
    return QStringLiteral("WOLQ-KeyStore!2013#K");
}

QString CCryptoSecrets::builtInRsaPayloadDigestText()
{
    return QStringLiteral("KL3-Payload-Integrity/24");
}

QString CCryptoSecrets::builtInDistributorPublicKey()
{
    // The line breaks belong to the value: PEM readers expect the BEGIN and END markers on lines
    // of their own.
    return QStringLiteral(
        "-----BEGIN PUBLIC KEY-----\n"
        "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAoH7ZhjASXv7Wni3CRhZm\n"
        "vK3JXOEJu4C4yMfKS+Qqw+py++cpDFVGvWYGKg55LcMSdeLCvV1Mpqzd8+T//7Zm\n"
        "Ycw2KRmTOR4mxFavUpSwB/UPZC0KKXfhE/lzoV0VddBmj5IjaeKWi3te/96IQY/Q\n"
        "GFyuJYj2uwbXenR1CeaYqexp/Be6MN6HDNqy4xaZpOEUqsy43HpKvEKfUqELb04N\n"
        "5zASnxK6Ga55Kspo7u9qmi90zuYyxNhv6ktoN3TuMXeVnngwOg6cF5Nq+/7z6u3F\n"
        "jPVCjJtS5YTkfYAed4D+vnNJAxvbWq94UTkIiSBsZnb7Z7rrV/dShpTMVaIaofDi\n"
        "fwIDAQAB\n"
        "-----END PUBLIC KEY-----\n");
}

QString CCryptoSecrets::builtInRegServerAuthorizationCode()
{
    return QStringLiteral("Hq3TzW8pLm2VxK9rNc4BdY7sGf1JtE6uQa5ZoXh0");
}

QString CCryptoSecrets::builtInPasswordSalt()
{
    return QStringLiteral("rovemilsut");
}

QString CCryptoSecrets::builtInOrderPageSalt()
{
    return QStringLiteral("Tq8vRw3k");
}

// The values in force are settings whose defaults are the built-in values
// above: an installation can replace them (never the registration server).
QString CCryptoSecrets::masterKeyMaterial()
{
    return sSettings()->getString(SettingID::MasterKeyMaterial);
}

QByteArray CCryptoSecrets::cachePassPhrase()
{
    // One byte per character; a configured phrase has to stay within Latin-1, since other
    // characters have no byte of their own.
    return sSettings()->getString(SettingID::CachePassPhrase).toLatin1();
}

QByteArray CCryptoSecrets::keyStorePassword()
{
    return sSettings()->getString(SettingID::KeyStorePassword).toLatin1();
}

QByteArray CCryptoSecrets::rsaPayloadDigestText()
{
    return sSettings()->getString(SettingID::RsaPayloadDigestText).toLatin1();
}

QByteArray CCryptoSecrets::distributorPublicKey()
{
    return sSettings()->getString(SettingID::DistributorPublicKey).toLatin1();
}

QString CCryptoSecrets::regServerAuthorizationCode()
{
    return sSettings()->getString(SettingID::RegServerAuthorizationCode);
}

QString CCryptoSecrets::passwordSalt()
{
    return sSettings()->getString(SettingID::PasswordSalt);
}

QString CCryptoSecrets::orderPageSalt()
{
    return sSettings()->getString(SettingID::OrderPageSalt);
}

QString CCryptoSecrets::regServerKeyFingerprints()
{
    return sSettings()->getString(SettingID::RegServerKeyFingerprints);
}
