#include "cryptography/CCryptoSecrets.h"

#include "core/CGlobal.h"
#include "kernel/CSettings.h"

QString CCryptoSecrets::builtInMasterKeyMaterial()
{
    static const char material[] = "\x4b\xf8\x72\x76\xe5\x6c\x69\x6e\x6b\xb7\x53\x63\x68\x6c\xfc\x73"
                                   "\x73\x65\x6c\xa7\x4d\x61\xee\x74\x72\x65\x23\x32\x30\x31\x33\xd8";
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
    return QStringLiteral(
        "-----BEGIN PUBLIC KEY-----\n"
        "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA3CdmB6ZGpS3JNhkx6Ojw\n"
        "S1Hg0d7pJJkOFuhK2kXkRXHZwmLnD+My0/jZIprTCuD6UDxHjU15k9HJejrOw0yQ\n"
        "i1Ayqlo4jECMIQk9gWd3qAli4u5BFGNCx1Zzdon15Qf9zS7pNBWejdg2Crnp4Hd8\n"
        "mdVJAcqP0hDUM1Pm/jeyIjyDRbnaRRxD3LKAcO6KARU7uS7QbQwAGDiAPPu+6XqG\n"
        "26iu7s0ex56doJrxt29mGKQgSSQPDPXsmFJ2q42cbuAcLiW5O8+wM0AteYPPRNCP\n"
        "fRf3pVLGTbALOSUuhnDrOHydMqhCCQQ7duC7srHHsyo1l/tRsRceOkXqDHOquh2B\n"
        "iQIDAQAB\n"
        "-----END PUBLIC KEY-----\n");
}

// The values in force are settings whose defaults are the built-in values
// above: an installation can replace them (never the registration server).
QString CCryptoSecrets::masterKeyMaterial()
{
    return sSettings()->getString(SettingID::MasterKeyMaterial);
}

QByteArray CCryptoSecrets::cachePassPhrase()
{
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
