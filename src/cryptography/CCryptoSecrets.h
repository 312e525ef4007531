#pragma once

#include <QByteArray>
#include <QString>

// The built-in secrets and key material of the crypters, the key store and
// the distributor-file check, kept in one place. Stored files and peers
// depend on these exact values. They are never logged.
//
// builtIn...() give the values compiled into the program (the defaults of
// the corresponding settings); the accessors without the prefix give the
// values in force, which every crypter and the key store use.
class CCryptoSecrets
{
public:
    // Fixed key material of CStaticMasterCrypter and CUserDataCrypter:
    // 32 Latin-1 characters, some of them non-ASCII.
    static QString builtInMasterKeyMaterial();
    // Block pass phrase of every key block in the key store (26 characters).
    static QString builtInCachePassPhrase();
    // Protects the private keys inside the private key blocks (20 characters).
    static QString builtInKeyStorePassword();
    // Text mixed into the integrity digest of RSA payloads (24 characters).
    static QString builtInRsaPayloadDigestText();
    // PEM public key (SubjectPublicKeyInfo, RSA 2048) that signs the
    // distributor file.
    static QString builtInDistributorPublicKey();
    // The code that authorizes requests of a device that has no device id
    // yet at the registration server (40 characters).
    static QString builtInRegServerAuthorizationCode();
    // Mixed into the MD5 password hash sent to the registration server.
    static QString builtInPasswordSalt();
    // Mixed into the check item of the storage order page (8 characters);
    // the order server checks it.
    static QString builtInOrderPageSalt();

    static QString masterKeyMaterial();
    static QByteArray cachePassPhrase();
    static QByteArray keyStorePassword();
    static QByteArray rsaPayloadDigestText();
    static QByteArray distributorPublicKey();
    static QString regServerAuthorizationCode();
    static QString passwordSalt();
    static QString orderPageSalt();
    // "name=hex" items (or a bare hex for the distributor's registration
    // server), separated by white space, commas or semicolons.
    static QString regServerKeyFingerprints();
};
