#pragma once

// The proof of the server password in the connect handshake, and the keys
// that authenticate a connection's packets.
//
// The password never travels. Both ends derive a 32-byte key from it
// (BLAKE2b under a fixed context). The server's challenge is its nonce (10
// random characters); the client adds a nonce of its own (16 random bytes)
// and answers with
//     response = hex(client nonce) + hex(BLAKE2b-256 keyed with the password
//                key over "connect" | challenge | client nonce)
// (96 characters). The server recomputes the tag and compares in constant
// time. Captured handshakes give a MAC under the key, not the key.
//
// Both ends then derive the connection key: 16 bytes of BLAKE2b keyed with
// the password key over "session" | challenge | client nonce. Every packet
// of the connection ends with an 8-byte SipHash-2-4 tag under that key, and
// the acceptance and the disconnect notice carry one too; a datagram whose
// tag does not match changes nothing.

#include <array>
#include <cstdint>

#include "Core/Text/String.h"

typedef std::array<uint8_t, 32> PasswordKey;
typedef std::array<uint8_t, 16> SessionKey;

constexpr int kSessionTagSize = 8;
constexpr int kClientNonceSize = 16;
constexpr int kResponseTextLength = 2 * kClientNonceSize + 64;

// The key both ends derive from a password (the empty password too).
PasswordKey DerivePasswordKey(const char* password);
// The stored form of a server password: "key:" and the key in hex, so
// that configuration files never hold the password itself. A text already
// in that form stays as it is.
String PasswordKeyText(const char* password);
// The key of a password or of its stored form.
PasswordKey PasswordKeyOf(const char* passwordOrKeyText);
// 10 random letters and digits (from the system's random source).
String MakeChallengeText();
// The client's answer to a challenge, and the connection key it implies.
String MakeChallengeResponse(const PasswordKey& key, const String& challenge, SessionKey& session);
// The server's check: true when the response proves the key; session then
// holds the connection key.
bool CheckChallengeResponse(const PasswordKey& key, const String& challenge, const String& response,
                            SessionKey& session);
// The 8-byte tag of bytes under a connection key, and its check.
void SessionTag(const SessionKey& key, const void* bytes, int n, uint8_t tag[kSessionTagSize]);
bool SessionTagValid(const SessionKey& key, const void* bytes, int n, const uint8_t* tag);
