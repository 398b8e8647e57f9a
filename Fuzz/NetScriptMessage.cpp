// NET.MsgReadVar on received bytes: the input's first bytes name the field
// types to read, the rest is the message.

#include <cstdint>
#include <vector>

#include "Net/Message/UdpMessage.h"
#include "Script/Libraries/NetMessages.h"
#include "Script/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = GScript.Init();
    if (!ready || size < 1)
        return 0;
    const size_t types = data[0] % 16 + 1;
    if (size < 1 + types)
        return 0;
    static const char letters[] = "BbcefistuzXq";
    std::vector<char> bytes(data + 1 + types, data + size);
    UdpMessage m(bytes.data(), int(bytes.size()));
    lua_State* L = GScript.GetState();
    for (int round = 0; round < 8; ++round)
        for (size_t i = 0; i < types; ++i)
        {
            NetMessageReadVar(L, &m, letters[data[1 + i] % (sizeof(letters) - 1)]);
            lua_pop(L, 1);
        }
    return 0;
}
