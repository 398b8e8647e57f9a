#include "Net/Protocol/StringHashSystem2.h"

#include "Net/Message/UdpMessage.h"

// A table never holds more numbers than 16 bits give; a sender that ran out
// starts writing every text with its characters under the last number.
void StringHashSystem2::WriteString(UdpMessage* message, const char* text)
{
    if (!message)
        return;
    const std::string key(text ? text : "");
    auto found = sent.find(key);
    if (found != sent.end())
    {
        message->WriteUShort(found->second);
        if (found->second >= firstUnsureToSend)
            message->WriteString(key.c_str());
        return;
    }
    const uint16_t k = nextNumber;
    if (nextNumber != 0xFFFF)
    {
        sent.emplace(key, k);
        ++nextNumber;
    }
    message->WriteUShort(k);
    message->WriteString(key.c_str());
}

String StringHashSystem2::ReadString(UdpMessage* message)
{
    if (!message)
        return String("");
    const uint16_t k = message->ReadUShort();
    auto found = received.find(k);
    if (found != received.end())
    {
        if (k >= firstUnsureToReceive)
            message->ReadString();
        return String(found->second.c_str());
    }
    if (k < firstUnsureToReceive)
    {
        // The sender took the number as known: it came without its text.
        message->Fail();
        return String("");
    }
    const String text = message->ReadString();
    if (message->Failed())
        return String("");
    if (received.size() < 65536)
        received.emplace(k, std::string(text.AsChar() ? text.AsChar() : ""));
    return text;
}

void StringHashSystem2::Clear()
{
    sent.clear();
    received.clear();
    nextNumber = 0;
    firstUnsureToSend = 0;
    firstUnsureToReceive = 0;
}
