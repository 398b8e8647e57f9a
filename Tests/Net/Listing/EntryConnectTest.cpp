// The client's connect to an entry of the master's list, on loopback with
// a socket standing in for the master: a server behind another router is
// negotiated through the master that listed it (DeviceNatNegotiating), the
// master's refusal ends it at once, and only that master is believed.

#include <string>

#include "Net/Listing/MasterProtocol.h"
#include "Net/Listing/ServerQuery.h"
#include "Net/NetFixture.h"

namespace
{
IpAddress Loopback(uint16_t port)
{
    IpAddress a;
    a.bytes[0] = 127, a.bytes[3] = 1;
    a.port = port;
    return a;
}

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The fields of "\natreq\<nonce>\cookie\<cookie>\..." the device sent.
std::vector<std::string> Fields(const std::string& s)
{
    std::vector<std::string> t;
    MasterProtocol::Split(reinterpret_cast<const uint8_t*>(s.data()), int(s.size()), t);
    return t;
}
} // namespace

TEST_F(NetTest, AnEntryBehindAnotherRouterIsNegotiatedThroughItsMasterOnly)
{
    struct Case
    {
        const char* name;
        bool fromMaster; // the refusal comes from the master, else from a stranger
        const char* endState;
    } cases[] = {{"the master's refusal ends it", true, "NATNegErrorPartnerNotReg"},
                 {"a stranger's refusal is not believed", false, "NATNegErrorUnableToCommunicate"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reports().clear();
        Raw master, stranger;
        Ipv4Bytes any{};
        uint16_t masterPort = 0, strangerPort = 0;
        SocketsBoundAddress(master.s, any, masterPort);
        SocketsBoundAddress(stranger.s, any, strangerPort);

        ServerRecord entry;
        entry.address = Ipv4Bytes{127, 0, 0, 9};
        entry.port = 3455;
        entry.valid = true;
        entry.master = Loopback(masterPort);
        entry.behindRouter = true;
        entry.privateEndpoint.bytes[0] = 192, entry.privateEndpoint.bytes[1] = 168;
        entry.privateEndpoint.port = 3455;
        entry.ownPublic = Loopback(40000); // another public address than the server's

        client = std::make_unique<NetworkDevice2>();
        ASSERT_TRUE(client->NetworkClientAndConnect(entry, String(""), false));
        EXPECT_EQ(DeviceNatNegotiating, client->state);
        // The request goes to the master, from the game socket, naming the
        // server's public endpoint; nothing goes to the server yet.
        std::vector<std::string> ask;
        ASSERT_TRUE(RunUntil(
            [&] {
                for (const auto& d : master.Receive())
                    if (Text(d).rfind("\\natreq\\", 0) == 0)
                        ask = Fields(Text(d));
                return !ask.empty();
            },
            200));
        ASSERT_EQ(6u, ask.size());
        EXPECT_EQ("127.0.0.9:3455", ask[5]);
        const std::string refusal = "\\natfail\\" + ask[1] + "\\" + ask[3];
        const std::vector<uint8_t> bytes(refusal.begin(), refusal.end());
        Ipv4Bytes dev{};
        uint16_t devPort = 0;
        SocketsBoundAddress(client->socket, dev, devPort);
        (c.fromMaster ? master : stranger).Send(bytes, devPort);
        ASSERT_TRUE(RunUntil([&] { return Reported(c.endState); }, 2000, 50)) << c.endState;
        EXPECT_EQ(DeviceOpen, client->state);
        client.reset();
    }
}
