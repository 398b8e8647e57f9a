#pragma once

// StringHashSystem2: texts sent as 16-bit numbers over one peer channel.
//
// Wire form of one text: the number (unsigned 16-bit, little-endian), then
// the characters and a zero byte when the sender is not yet sure that the
// receiver knows the number (number >= the first unsure number).

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Core/Text/String.h"

class UdpMessage;

class StringHashSystem2
{
public:
    void WriteString(UdpMessage* message, const char* text);
    // Reads one text; a number the receiver does not know that comes
    // without its characters (or a message that ends early) reads as the
    // empty text and fails the message.
    String ReadString(UdpMessage* message);
    void Clear();

    uint16_t GetFirstUnusedStringNumber() const { return nextNumber; }
    void SetFirstUnsureStringNumberToSend(uint16_t n) { firstUnsureToSend = n; }
    void SetFirstUnsureStringNumberToReceive(uint16_t n) { firstUnsureToReceive = n; }

private:
    uint16_t nextNumber = 0;
    uint16_t firstUnsureToSend = 0;
    uint16_t firstUnsureToReceive = 0;
    std::unordered_map<std::string, uint16_t> sent;
    std::unordered_map<uint16_t, std::string> received;
};
