#include "Net/Protocol/HandshakeAuth.h"

#include <sodium.h>

#include <cstring>
#include <string>

namespace
{
const char kPasswordContext[] = "grimhold-net-password-v1";

bool SodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void ResponseTag(const PasswordKey& key, const String& challenge, const uint8_t* nonce, uint8_t out[32])
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, key.data(), key.size(), 32);
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>("connect"), 7);
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(challenge.AsChar()), size_t(challenge.Len()));
    crypto_generichash_update(&state, nonce, kClientNonceSize);
    crypto_generichash_final(&state, out, 32);
}

void DeriveSession(const PasswordKey& key, const String& challenge, const uint8_t* nonce, SessionKey& session)
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, key.data(), key.size(), session.size());
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>("session"), 7);
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(challenge.AsChar()), size_t(challenge.Len()));
    crypto_generichash_update(&state, nonce, kClientNonceSize);
    crypto_generichash_final(&state, session.data(), session.size());
}
} // namespace

PasswordKey DerivePasswordKey(const char* password)
{
    SodiumReady();
    PasswordKey key{};
    const char* p = password ? password : "";
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const uint8_t*>(p), std::strlen(p),
                       reinterpret_cast<const uint8_t*>(kPasswordContext), sizeof(kPasswordContext) - 1);
    return key;
}

namespace
{
bool ParseKeyText(const char* text, PasswordKey& key)
{
    if (!text || std::strncmp(text, "key:", 4) != 0 || std::strlen(text) != 4 + 2 * key.size())
        return false;
    size_t n = 0;
    return sodium_hex2bin(key.data(), key.size(), text + 4, 2 * key.size(), nullptr, &n, nullptr) == 0 &&
           n == key.size();
}
} // namespace

String PasswordKeyText(const char* password)
{
    PasswordKey key{};
    if (!password || !*password || ParseKeyText(password, key))
        return String(password ? password : "");
    key = DerivePasswordKey(password);
    char hex[2 * 32 + 1];
    sodium_bin2hex(hex, sizeof(hex), key.data(), key.size());
    sodium_memzero(key.data(), key.size());
    return String("key:") + hex;
}

PasswordKey PasswordKeyOf(const char* text)
{
    PasswordKey key{};
    if (ParseKeyText(text, key))
        return key;
    return DerivePasswordKey(text);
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

String MakeChallengeResponse(const PasswordKey& key, const String& challenge, SessionKey& session)
{
    SodiumReady();
    uint8_t nonce[kClientNonceSize];
    randombytes_buf(nonce, sizeof(nonce));
    uint8_t tag[32];
    ResponseTag(key, challenge, nonce, tag);
    char hex[kResponseTextLength + 1];
    sodium_bin2hex(hex, 2 * kClientNonceSize + 1, nonce, sizeof(nonce));
    sodium_bin2hex(hex + 2 * kClientNonceSize, 65, tag, sizeof(tag));
    DeriveSession(key, challenge, nonce, session);
    return String(hex);
}

bool CheckChallengeResponse(const PasswordKey& key, const String& challenge, const String& response,
                            SessionKey& session)
{
    SodiumReady();
    if (response.Len() != kResponseTextLength)
        return false;
    uint8_t bytes[kClientNonceSize + 32];
    size_t n = 0;
    if (sodium_hex2bin(bytes, sizeof(bytes), response.AsChar(), size_t(response.Len()), nullptr, &n, nullptr) != 0 ||
        n != sizeof(bytes))
        return false;
    uint8_t tag[32];
    ResponseTag(key, challenge, bytes, tag);
    if (sodium_memcmp(tag, bytes + kClientNonceSize, 32) != 0)
        return false;
    DeriveSession(key, challenge, bytes, session);
    return true;
}

void SessionTag(const SessionKey& key, const void* bytes, int n, uint8_t tag[kSessionTagSize])
{
    crypto_shorthash(tag, static_cast<const uint8_t*>(bytes), size_t(n > 0 ? n : 0), key.data());
}

bool SessionTagValid(const SessionKey& key, const void* bytes, int n, const uint8_t* tag)
{
    uint8_t expected[kSessionTagSize];
    SessionTag(key, bytes, n, expected);
    return sodium_memcmp(expected, tag, kSessionTagSize) == 0;
}
