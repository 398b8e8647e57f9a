// GHMaster: the listing master. Servers report to it (Cfg.ListingMaster),
// clients ask it for the servers of their game and version and whether
// online play is available (Engine/Net/Listing/MasterProtocol.h).
//
//   GHMaster [+port N] [+interface A.B.C.D] [+timeout SECONDS] [+maintenance]
//
// It prints "Listing master on port N" once it listens, one line for each
// server it lists or forgets (and on standard error, the first time, each
// kind of datagram it refuses), and ends on SIGTERM, SIGINT or "quit" on its
// standard input; "maintenance on" and "maintenance off" there switch the
// availability answer.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Net/Listing/ListingMaster.h"
#include "Net/Listing/MasterProtocol.h"
#include "Platform/Sockets/PlatformSockets.h"

namespace
{
volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

uint32_t NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u);
}

int Usage(const char* why)
{
    std::fprintf(stderr, "ERROR: %s\nusage: GHMaster [+port N] [+interface A.B.C.D] [+timeout SECONDS] [+maintenance]\n",
                 why);
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    long port = MasterProtocol::kDefaultPort;
    Ipv4Bytes bindTo{0, 0, 0, 0};
    ListingMaster::Settings settings;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        char* end = nullptr;
        if (a == "+port" && v)
        {
            port = std::strtol(v, &end, 10);
            if (!*v || *end || port < 1 || port > 65535)
                return Usage("+port takes a number of 1 to 65535");
            ++i;
        }
        else if (a == "+interface" && v)
        {
            if (!SocketsParseDotted(v, bindTo))
                return Usage("+interface takes a dotted address");
            ++i;
        }
        else if (a == "+timeout" && v)
        {
            const double s = std::strtod(v, &end);
            if (!*v || *end || !(s >= 0.3 && s <= 86400))
                return Usage("+timeout takes seconds, 0.3 to 86400");
            settings.timeoutMs = uint32_t(s * 1000);
            ++i;
        }
        else if (a == "+maintenance")
            settings.maintenance = true;
        else
            return Usage(("unknown argument " + a).c_str());
    }

    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const int socket = SocketsUdpOpenOn(bindTo, uint16_t(port));
    if (socket < 0)
    {
        std::fprintf(stderr, "ERROR: could not listen on UDP port %ld: %s\n", port, SocketsLastErrorName().c_str());
        return 1;
    }
    ListingMaster master(
        settings,
        [socket](const IpAddress& to, const uint8_t* bytes, int n) {
            Ipv4Bytes b{};
            std::memcpy(b.data(), to.bytes, 4);
            SocketsSend(socket, bytes, n, b, to.port);
        },
        [](const std::string& line) { std::printf("%s\n", line.c_str()); });
    master.SetRefusalReport([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    std::printf("Listing master on port %ld\n", port);

    bool stdinOpen = true;
    std::string line;
    while (!gStop)
    {
        pollfd fds[2] = {{socket, POLLIN, 0}, {STDIN_FILENO, short(stdinOpen ? POLLIN : 0), 0}};
        const int r = poll(fds, stdinOpen ? 2 : 1, 100);
        if (r < 0 && errno != EINTR)
            break;
        const uint32_t now = NowMs();
        // Bounded a pass, so that the time-outs run under a flood.
        for (int i = 0; i < 1024; ++i)
        {
            // One byte more than the master reads (a server's answer of its
            // keys; any other datagram at most kMaxDatagram): a longer
            // datagram shows as too long and is dropped.
            uint8_t in[MasterProtocol::kMaxKeysDatagram + 1];
            int n = 0;
            Ipv4Bytes from{};
            IpAddress sender;
            const SocketResult s = SocketsReceive(socket, in, sizeof(in), n, from, sender.port);
            if (s == SocketWouldBlock || s == SocketError)
                break;
            if (s != SocketOk || n > MasterProtocol::kMaxKeysDatagram)
                continue;
            std::memcpy(sender.bytes, from.data(), 4);
            master.Receive(in, n, sender, now);
        }
        master.Tick(now);
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP)))
        {
            char b[256];
            const ssize_t k = read(STDIN_FILENO, b, sizeof(b));
            if (k <= 0)
                stdinOpen = false;
            for (ssize_t j = 0; j < k; ++j)
            {
                if (b[j] != '\n')
                {
                    if (line.size() < 256)
                        line += b[j];
                    continue;
                }
                if (line == "quit")
                    gStop = 1;
                else if (line == "maintenance on" || line == "maintenance off")
                {
                    master.SetMaintenance(line == "maintenance on");
                    std::printf("Maintenance %s\n", master.Maintenance() ? "on" : "off");
                }
                else if (!line.empty())
                    std::printf("Commands: quit, maintenance on, maintenance off\n");
                line.clear();
            }
        }
    }
    SocketsClose(socket);
    std::printf("Listing master stopped\n");
    return 0;
}
