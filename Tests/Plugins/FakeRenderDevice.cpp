// A render device plug-in that records what the engine asks of it. The test
// steers it through the environment:
//   GH_FAKE_DEVICE_LOG        file that every call is appended to, one line each
//   GH_FAKE_DEVICE_INIT       "fail": Init reports failure
//   GH_FAKE_DEVICE_REFUSE     "all", or modes "WxH" separated by commas that SetMode refuses
//   GH_FAKE_DEVICE_VENDOR, GH_FAKE_DEVICE_ID   adapter ids (decimal or 0x hex)
// Each CreateDevice line names the render plug-ins mapped into the process
// at that moment, so a test can see that only one is ever loaded.
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Support/NullRenderDevice.h"

namespace
{
void Log(std::string const& line)
{
    char const* path = std::getenv("GH_FAKE_DEVICE_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a"))
    {
        std::fprintf(f, "%s %s\n", FAKE_DEVICE_NAME, line.c_str());
        std::fclose(f);
    }
}

int CollectPlugin(dl_phdr_info* info, size_t, void* data)
{
    std::string name = info->dlpi_name ? info->dlpi_name : "";
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name == "Lumen.so" || name == "Lumen10.so")
    {
        std::string& list = *static_cast<std::string*>(data);
        list += list.empty() ? name : "," + name;
    }
    return 0;
}

unsigned EnvNumber(char const* key)
{
    char const* text = std::getenv(key);
    return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 0)) : 0u;
}

bool Refused(int width, int height)
{
    char const* text = std::getenv("GH_FAKE_DEVICE_REFUSE");
    if (!text)
        return false;
    if (std::strcmp(text, "all") == 0)
        return true;
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    const std::string list = std::string(",") + text + ",";
    return list.find("," + mode + ",") != std::string::npos;
}

struct FakeDevice : NullRenderDevice
{
    ~FakeDevice() override { Log("~FakeDevice"); }

    bool Init(WindowHandle window) override
    {
        Log(std::string("Init ") + (window ? "window" : "null"));
        char const* init = std::getenv("GH_FAKE_DEVICE_INIT");
        return !(init && std::strcmp(init, "fail") == 0);
    }
    void Close() override { Log("Close"); }
    bool SetMode(int width, int height, bool fullscreen, int multisample) override
    {
        const bool ok = !Refused(width, height);
        Log("SetMode " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(fullscreen) +
            " " + std::to_string(multisample) + (ok ? " ok" : " refused"));
        return ok;
    }
    bool SetGamma(float a, float b, float c) override
    {
        char text[64];
        std::snprintf(text, sizeof(text), "SetGamma %g %g %g", a, b, c);
        Log(text);
        return true;
    }
    // The HUD's vertex ring needs a stream to start.
    StreamId CreateStream(void const*, VertexFormat, int, int) override { return 1; }
    unsigned GetVendorId() override { return EnvNumber("GH_FAKE_DEVICE_VENDOR"); }
    unsigned GetDeviceId() override { return EnvNumber("GH_FAKE_DEVICE_ID"); }
};
} // namespace

extern "C" RenderDevice* CreateDevice()
{
    std::string loaded;
    dl_iterate_phdr(&CollectPlugin, &loaded);
    Log("CreateDevice loaded=" + loaded);
    return new FakeDevice;
}

extern "C" void DestroyDevice(RenderDevice* device)
{
    Log("DestroyDevice");
    delete device;
}
