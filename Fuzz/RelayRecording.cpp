// A relay recording file as a player of it would read it: records until
// one is refused, each frame read against the one before.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "Net/IWTV/IWTVFrame.h"
#include "Net/IWTV/IWTVStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 300000)
        return 0;
    static const std::string path = "/tmp/fuzz-relay-recording-" + std::to_string(getpid()) + ".iwtv";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    IWTVFileStream in(path.c_str(), true);
    std::unique_ptr<IWTVFrame> last;
    UdpMessage* raw = nullptr;
    uint8_t kind = 0;
    for (int n = 0; n < 100000 && in.Read(raw, kind); ++n)
    {
        std::unique_ptr<UdpMessage> m(raw);
        if (m->GetSize() > int(StreamKindLimit(kind)))
            __builtin_trap();
        if (kind != StreamSnapshot)
            continue;
        auto frame = std::make_unique<IWTVFrame>();
        if (frame->ReadMessage(std::move(m), last.get()))
            last = std::move(frame);
    }
    return 0;
}
