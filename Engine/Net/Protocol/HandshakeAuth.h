#pragma once

// The cryptography of the connect handshake: the keys of a connection and
// the proof of the server password.
//
// Connection keys. The server draws an ephemeral X25519 key pair for each
// challenge it issues, the client one for each answer; both ends run the
// key exchange (libsodium's crypto_kx) over the two public keys. It gives
// one 32-byte key for each direction; an observer of the handshake learns
// neither, whatever the password (the empty one too). Each direction's key
// yields a 16-byte SipHash-2-4 key, and every packet, the acceptance and the
// disconnect notice end with an 8-byte tag under the sender's direction:
// a datagram fed back to its own sender fails its tag.
//
// Password proof. The server keeps a verifier of its password: a random
// salt, the Argon2id limits, and the Ed25519 public key whose seed is
// Argon2id(password, salt). The Challenge carries the salt and the limits;
// the client derives the same seed (slow, once per salt) and signs
//     "grimhold-connect-v2" | challenge | server key | client key | salt |
//     ops (u32 LE) | memory KiB (u32 LE)
// so the proof is bound to this exchange and useless in any other. The
// server checks the signature against the verifier. A captured handshake
// gives a signature, not the password; an offline guess costs one Argon2id
// run; the verifier alone (what config.ini keeps) cannot answer a
// challenge.
//
// Cost of a handshake: on the server one X25519 key pair per challenge
// issued (about 35 us), one key exchange and one signature check per
// Connect (about 100 us); its verifier is derived once per start (one
// Argon2id run) or read from config.ini. On the client one Argon2id run per
// new salt (the interactive limits: 2 passes over 64 MiB, 0.1 to 0.3 s on
// one core), then one key pair, one key exchange and one signature (about
// 100 us); reconnecting to the same server run reuses the derived key.

#include <array>
#include <cstdint>

#include "Core/Text/String.h"

constexpr int kSessionTagSize = 8;
constexpr int kPasswordSaltSize = 16;
constexpr int kKeyExchangeKeySize = 32;
// The password response: hex of the client's public key and the signature.
constexpr int kResponseTextLength = 2 * (32 + 64);

// The keys that tag one end's packets: what it sends and what it receives.
struct ConnectionKeys
{
    std::array<uint8_t, 16> send{};
    std::array<uint8_t, 16> receive{};
};

// The keys a peer is made with (tests and fuzz targets give empty ones).
using SessionKey = ConnectionKeys;

// Argon2id limits: passes and memory in KiB.
struct PasswordHashLimits
{
    uint32_t ops = 0;
    uint32_t memKiB = 0;
};
// The interactive limits of libsodium.
PasswordHashLimits DefaultPasswordHashLimits();
// The limits a server uses for verifiers it derives; programs keep the
// default, tests and fuzz targets lower it.
PasswordHashLimits& GPasswordHashLimits();
// The most a client is willing to compute for a server: libsodium's
// moderate limits (3 passes over 256 MiB) unless lowered (fuzz targets).
PasswordHashLimits& GPasswordHashCeiling();
// At least the least Argon2id allows, at most the ceiling.
bool PasswordHashLimitsAcceptable(const PasswordHashLimits& limits);

struct PasswordVerifier
{
    uint8_t salt[kPasswordSaltSize] = {};
    PasswordHashLimits limits;
    uint8_t publicKey[32] = {};
};

// Derives the verifier of a password under a fresh random salt (one
// Argon2id run); false when the limits are not acceptable or memory is
// short.
bool MakePasswordVerifier(const char* password, const PasswordHashLimits& limits, PasswordVerifier& out);
// The same under a given salt (seed writers of the fuzz targets).
bool MakePasswordVerifier(const char* password, const PasswordHashLimits& limits,
                          const uint8_t salt[kPasswordSaltSize], PasswordVerifier& out);
// The stored form: "verifier:" hex(salt) ":" ops ":" memory KiB ":"
// hex(public key). One word of printable characters.
String VerifierText(const PasswordVerifier& v);
bool IsVerifierText(const char* text);
bool ParseVerifierText(const char* text, PasswordVerifier& out);
// "key:" and 64 hex digits: the form older versions stored, which cannot be
// checked any more.
bool IsOldKeyText(const char* text);

// 10 random letters and digits (from the system's random source).
String MakeChallengeText();

// The server's ephemeral key pair for one challenge.
struct ExchangeKeyPair
{
    uint8_t publicKey[kKeyExchangeKeySize] = {};
    uint8_t secretKey[kKeyExchangeKeySize] = {};
};
void MakeExchangeKeyPair(ExchangeKeyPair& out);

// What the client learned from a Challenge.
struct ChallengeOffer
{
    String challenge;
    uint8_t serverKey[kKeyExchangeKeySize] = {};
    uint8_t salt[kPasswordSaltSize] = {};
    PasswordHashLimits limits;
};

// A client's password and the signing key derived from it for the last
// salt seen, so that reconnecting to the same server costs no second
// Argon2id run.
class ClientCredentials
{
public:
    ~ClientCredentials();
    void SetPassword(const char* password);
    // The answer to an offer and the keys of the connection it opens; false
    // when the limits are not acceptable or the derivation failed.
    bool Answer(const ChallengeOffer& offer, String& response, ConnectionKeys& keys);

private:
    void Forget();
    String password;
    bool cached = false;
    uint8_t cachedSalt[kPasswordSaltSize] = {};
    PasswordHashLimits cachedLimits;
    uint8_t signingKey[64] = {};
};

// The server's check of a response to its offer: true when it proves the
// verifier's password; keys then hold the server's connection keys.
bool CheckChallengeResponse(const PasswordVerifier& verifier, const String& challenge, const ExchangeKeyPair& server,
                            const String& response, ConnectionKeys& keys);

// The 8-byte tag of bytes under a direction's key, and its check.
void SessionTag(const std::array<uint8_t, 16>& key, const void* bytes, int n, uint8_t tag[kSessionTagSize]);
bool SessionTagValid(const std::array<uint8_t, 16>& key, const void* bytes, int n, const uint8_t* tag);
