// "AcknowledgeNetMsgDelivery": a reliable script message sent with an id
// (NET.MsgSend's fifth argument) is reported back with that id once the
// client's upstream frame acknowledges it, after the datagram is read and
// once only.
#include "Net/Protocol/EntitySyncSupport.h"

#include "Net/Protocol/PlayerActions.h"

using namespace entitysync;

namespace
{
TEST_F(EntitySync, AnAcknowledgedReliableMessageIsReportedWithItsIdOnce)
{
    GScript.DoString("acks = {} function AcknowledgeNetMsgDelivery(id) table.insert(acks, id) end "
                     "local function send(text, reliable, wantId) "
                     "  local m = NET.MsgCreate() NET.MsgWriteVar(m, 's', text) "
                     "  return NET.MsgSend(m, reliable, false, 255, wantId) end "
                     "A = send('first', true, true) B = send('plain', true, false) "
                     "C = send('loose', false, true) D = send('second', true, true)");
    ASSERT_EQ(0, LuaCount("acks"));
    server->DistributeScriptMessages();
    ASSERT_TRUE(Join());
    ASSERT_TRUE(Exchange());
    ASSERT_EQ(3u, clientPeer->lastReliableEventSerial) << "the client read the three reliable events";

    // The client's next upstream frame acknowledges serial 3.
    serverPeer->maxPlayerActionsPassed = clientPeer->maxPlayerActionsPassed = 4;
    for (int round = 0; round < 2; ++round)
    {
        Now() += 40;
        UdpMessage m(MAX_UDP_PACKET_SIZE);
        ASSERT_TRUE(BuildPlayerActionFrame(clientPeer, nullptr, Now(), 0, m));
        m.SeekToBegin();
        ReadPlayerActionFrame(server.get(), serverPeer, &m);
        EXPECT_EQ(round == 0 ? 0 : 2, LuaCount("acks")) << "not while the datagram is read";
        server->DeliverAcknowledgements();
        lua_State* L = GScript.GetState();
        // The two reliable messages that asked for an id, in their order;
        // the one without an id and the unreliable one are not reported.
        // A repeated acknowledgement reports nothing again.
        ASSERT_EQ(2, LuaCount("acks")) << "round " << round;
        lua_getglobal(L, "A");
        const double a = lua_tonumber(L, -1);
        lua_getglobal(L, "D");
        const double d = lua_tonumber(L, -1);
        lua_pop(L, 2);
        EXPECT_EQ(std::to_string(int(a)), LuaItem("acks", 1));
        EXPECT_EQ(std::to_string(int(d)), LuaItem("acks", 2));
    }
    EXPECT_TRUE(serverPeer->events.empty());
}
} // namespace
