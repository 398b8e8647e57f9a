// StringHashSystem2::ReadString on received bytes: texts read one after
// another with the receive limit taken from the input's first byte.

#include <cstdint>
#include <vector>

#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/StringHashSystem2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    StringHashSystem2 table;
    table.SetFirstUnsureStringNumberToReceive(uint16_t(data[0]));
    std::vector<char> bytes(data + 1, data + size);
    UdpMessage m(bytes.data(), int(bytes.size()));
    for (int i = 0; i < 4096 && !m.ReadFinished() && !m.Failed(); ++i)
        table.ReadString(&m);
    return 0;
}
