#include "Net/Protocol/HandshakeAuth.h"

#include <sodium.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
const char kProofContext[] = "grimhold-connect-v2";
const char kVerifierPrefix[] = "verifier:";

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void PutLe32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
}

// The bytes the client signs.
std::string Transcript(const String& challenge, const uint8_t* serverKey, const uint8_t* clientKey,
                       const uint8_t* salt, const PasswordHashLimits& limits)
{
    std::string t(kProofContext, sizeof(kProofContext) - 1);
    t.append(challenge.AsChar() ? challenge.AsChar() : "", size_t(challenge.Len()));
    t.append(reinterpret_cast<const char*>(serverKey), kKeyExchangeKeySize);
    t.append(reinterpret_cast<const char*>(clientKey), kKeyExchangeKeySize);
    t.append(reinterpret_cast<const char*>(salt), kPasswordSaltSize);
    uint8_t n[8];
    PutLe32(n, limits.ops);
    PutLe32(n + 4, limits.memKiB);
    t.append(reinterpret_cast<const char*>(n), 8);
    return t;
}

// The seed of the password's signing key.
bool DeriveSeed(const char* password, const uint8_t* salt, const PasswordHashLimits& limits,
                uint8_t seed[crypto_sign_SEEDBYTES])
{
    if (!SodiumReady() || !PasswordHashLimitsAcceptable(limits))
        return false;
    const char* p = password ? password : "";
    return crypto_pwhash(seed, crypto_sign_SEEDBYTES, p, std::strlen(p), salt, limits.ops,
                         size_t(limits.memKiB) * 1024u, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// The tag key of one direction, from the key exchange's key for it.
void TagKey(const uint8_t* directionKey, std::array<uint8_t, 16>& out)
{
    crypto_kdf_derive_from_key(out.data(), out.size(), 1, "ghpacket", directionKey);
}

bool ParseHex(const char* text, size_t length, uint8_t* out, size_t n)
{
    size_t got = 0;
    return sodium_hex2bin(out, n, text, length, nullptr, &got, nullptr) == 0 && got == n;
}

bool ParseNumber(const char*& p, uint32_t& out)
{
    if (*p < '0' || *p > '9')
        return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9')
    {
        v = v * 10 + uint64_t(*p++ - '0');
        if (v > 0xFFFFFFFFu)
            return false;
    }
    out = uint32_t(v);
    return true;
}
} // namespace

PasswordHashLimits DefaultPasswordHashLimits()
{
    return PasswordHashLimits{uint32_t(crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE),
                              uint32_t(crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE / 1024)};
}

PasswordHashLimits& GPasswordHashLimits()
{
    static PasswordHashLimits limits = DefaultPasswordHashLimits();
    return limits;
}

PasswordHashLimits& GPasswordHashCeiling()
{
    static PasswordHashLimits limits{uint32_t(crypto_pwhash_argon2id_OPSLIMIT_MODERATE),
                                     uint32_t(crypto_pwhash_argon2id_MEMLIMIT_MODERATE / 1024)};
    return limits;
}

bool PasswordHashLimitsAcceptable(const PasswordHashLimits& l)
{
    const PasswordHashLimits& top = GPasswordHashCeiling();
    return l.ops >= crypto_pwhash_argon2id_OPSLIMIT_MIN && l.ops <= top.ops &&
           uint64_t(l.memKiB) * 1024u >= crypto_pwhash_argon2id_MEMLIMIT_MIN && l.memKiB <= top.memKiB;
}

bool MakePasswordVerifier(const char* password, const PasswordHashLimits& limits, PasswordVerifier& out)
{
    if (!SodiumReady())
        return false;
    uint8_t salt[kPasswordSaltSize];
    randombytes_buf(salt, sizeof(salt));
    return MakePasswordVerifier(password, limits, salt, out);
}

bool MakePasswordVerifier(const char* password, const PasswordHashLimits& limits,
                          const uint8_t salt[kPasswordSaltSize], PasswordVerifier& out)
{
    if (!SodiumReady() || !PasswordHashLimitsAcceptable(limits))
        return false;
    PasswordVerifier v;
    std::memcpy(v.salt, salt, sizeof(v.salt));
    v.limits = limits;
    uint8_t seed[crypto_sign_SEEDBYTES];
    uint8_t secret[crypto_sign_SECRETKEYBYTES];
    const bool ok = DeriveSeed(password, v.salt, limits, seed) && crypto_sign_seed_keypair(v.publicKey, secret, seed) == 0;
    sodium_memzero(seed, sizeof(seed));
    sodium_memzero(secret, sizeof(secret));
    if (ok)
        out = v;
    return ok;
}

String VerifierText(const PasswordVerifier& v)
{
    char salt[2 * kPasswordSaltSize + 1];
    char key[2 * 32 + 1];
    sodium_bin2hex(salt, sizeof(salt), v.salt, sizeof(v.salt));
    sodium_bin2hex(key, sizeof(key), v.publicKey, sizeof(v.publicKey));
    return String::Sprintf("%s%s:%u:%u:%s", kVerifierPrefix, salt, unsigned(v.limits.ops), unsigned(v.limits.memKiB),
                           key);
}

bool IsVerifierText(const char* text)
{
    return text && std::strncmp(text, kVerifierPrefix, sizeof(kVerifierPrefix) - 1) == 0;
}

bool ParseVerifierText(const char* text, PasswordVerifier& out)
{
    if (!IsVerifierText(text))
        return false;
    PasswordVerifier v;
    const char* p = text + sizeof(kVerifierPrefix) - 1;
    if (std::strlen(p) < 2 * kPasswordSaltSize || !ParseHex(p, 2 * kPasswordSaltSize, v.salt, sizeof(v.salt)))
        return false;
    p += 2 * kPasswordSaltSize;
    if (*p++ != ':' || !ParseNumber(p, v.limits.ops) || *p++ != ':' || !ParseNumber(p, v.limits.memKiB) ||
        *p++ != ':')
        return false;
    if (std::strlen(p) != 2 * 32 || !ParseHex(p, 2 * 32, v.publicKey, sizeof(v.publicKey)))
        return false;
    if (!PasswordHashLimitsAcceptable(v.limits))
        return false;
    out = v;
    return true;
}

bool IsOldKeyText(const char* text)
{
    if (!text || std::strncmp(text, "key:", 4) != 0 || std::strlen(text) != 4 + 64)
        return false;
    for (const char* p = text + 4; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

String MakeChallengeText()
{
    SodiumReady();
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    char text[11];
    for (int i = 0; i < 10; ++i)
        text[i] = alphabet[randombytes_uniform(62)];
    text[10] = 0;
    return String(text);
}

void MakeExchangeKeyPair(ExchangeKeyPair& out)
{
    SodiumReady();
    crypto_kx_keypair(out.publicKey, out.secretKey);
}

// ---------------------------------------------------------------- client

ClientCredentials::~ClientCredentials()
{
    Forget();
    SetPassword("");
}

void ClientCredentials::Forget()
{
    sodium_memzero(signingKey, sizeof(signingKey));
    cached = false;
}

void ClientCredentials::SetPassword(const char* text)
{
    if (password.Len())
        sodium_memzero(password.AsChar(), size_t(password.Len()));
    password = String(text ? text : "");
    Forget();
}

bool ClientCredentials::Answer(const ChallengeOffer& offer, String& response, ConnectionKeys& keys)
{
    if (!SodiumReady() || !PasswordHashLimitsAcceptable(offer.limits))
        return false;
    if (!cached || std::memcmp(cachedSalt, offer.salt, sizeof(cachedSalt)) != 0 ||
        cachedLimits.ops != offer.limits.ops || cachedLimits.memKiB != offer.limits.memKiB)
    {
        Forget();
        uint8_t seed[crypto_sign_SEEDBYTES];
        uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
        const bool ok = DeriveSeed(password.AsChar(), offer.salt, offer.limits, seed) &&
                        crypto_sign_seed_keypair(publicKey, signingKey, seed) == 0;
        sodium_memzero(seed, sizeof(seed));
        if (!ok)
        {
            Forget();
            return false;
        }
        std::memcpy(cachedSalt, offer.salt, sizeof(cachedSalt));
        cachedLimits = offer.limits;
        cached = true;
    }
    uint8_t clientPublic[crypto_kx_PUBLICKEYBYTES];
    uint8_t clientSecret[crypto_kx_SECRETKEYBYTES];
    crypto_kx_keypair(clientPublic, clientSecret);
    uint8_t rx[crypto_kx_SESSIONKEYBYTES];
    uint8_t tx[crypto_kx_SESSIONKEYBYTES];
    const bool exchanged = crypto_kx_client_session_keys(rx, tx, clientPublic, clientSecret, offer.serverKey) == 0;
    sodium_memzero(clientSecret, sizeof(clientSecret));
    if (!exchanged)
        return false;
    TagKey(tx, keys.send);
    TagKey(rx, keys.receive);
    sodium_memzero(rx, sizeof(rx));
    sodium_memzero(tx, sizeof(tx));
    const std::string t = Transcript(offer.challenge, offer.serverKey, clientPublic, offer.salt, offer.limits);
    uint8_t signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const uint8_t*>(t.data()), t.size(), signingKey);
    char hex[kResponseTextLength + 1];
    sodium_bin2hex(hex, 2 * sizeof(clientPublic) + 1, clientPublic, sizeof(clientPublic));
    sodium_bin2hex(hex + 2 * sizeof(clientPublic), 2 * sizeof(signature) + 1, signature, sizeof(signature));
    response = String(hex);
    return true;
}

// ---------------------------------------------------------------- server

bool CheckChallengeResponse(const PasswordVerifier& verifier, const String& challenge, const ExchangeKeyPair& server,
                            const String& response, ConnectionKeys& keys)
{
    if (!SodiumReady() || response.Len() != kResponseTextLength)
        return false;
    uint8_t clientPublic[crypto_kx_PUBLICKEYBYTES];
    uint8_t signature[crypto_sign_BYTES];
    const char* text = response.AsChar();
    if (!ParseHex(text, 2 * sizeof(clientPublic), clientPublic, sizeof(clientPublic)) ||
        !ParseHex(text + 2 * sizeof(clientPublic), 2 * sizeof(signature), signature, sizeof(signature)))
        return false;
    const std::string t = Transcript(challenge, server.publicKey, clientPublic, verifier.salt, verifier.limits);
    if (crypto_sign_verify_detached(signature, reinterpret_cast<const uint8_t*>(t.data()), t.size(),
                                    verifier.publicKey) != 0)
        return false;
    uint8_t rx[crypto_kx_SESSIONKEYBYTES];
    uint8_t tx[crypto_kx_SESSIONKEYBYTES];
    if (crypto_kx_server_session_keys(rx, tx, server.publicKey, server.secretKey, clientPublic) != 0)
        return false;
    TagKey(tx, keys.send);
    TagKey(rx, keys.receive);
    sodium_memzero(rx, sizeof(rx));
    sodium_memzero(tx, sizeof(tx));
    return true;
}

// ---------------------------------------------------------------- tags

void SessionTag(const std::array<uint8_t, 16>& key, const void* bytes, int n, uint8_t tag[kSessionTagSize])
{
    crypto_shorthash(tag, static_cast<const uint8_t*>(bytes), size_t(n > 0 ? n : 0), key.data());
}

bool SessionTagValid(const std::array<uint8_t, 16>& key, const void* bytes, int n, const uint8_t* tag)
{
    uint8_t expected[kSessionTagSize];
    SessionTag(key, bytes, n, expected);
    return sodium_memcmp(expected, tag, kSessionTagSize) == 0;
}
