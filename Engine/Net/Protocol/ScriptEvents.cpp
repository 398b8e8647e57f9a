// Script messages and net events: NET.MsgSend queues a message; PostTick
// distributes it into the peers' event lists (one shared, counted record
// per message), the frames carry the entries, and the receiving side hands
// each event to "GetNetEvent".

#include <algorithm>
#include <cstring>

#include "Net/NetworkDevice2.h"
#include "Net/Protocol/GameHooks.h"
#include "Script/Libraries/NetMessages.h"
#include "Script/Script.h"

// On success the queue owns the message until DistributeScriptMessages moves it into a shared
// record; a null message queues nothing. With client 255 and no limit to one client, a reliable
// message is reliable for every peer that is playing.
bool NetworkDevice2::SendScriptMessage(UdpMessage* message, bool reliable, bool onlyToClient, uint8_t client,
                                       int32_t scriptId)
{
    if (!message)
        return false;
    PendingScriptMessage p;
    p.message.reset(message);
    p.reliable = reliable;
    p.onlyToClient = onlyToClient;
    p.clientId = client;
    p.scriptId = scriptId;
    pendingScriptMessages.push_back(std::move(p));
    return true;
}

// Empties the queue: a peer that is not in a fitting state now misses the message, as nothing is
// kept for a later try.
void NetworkDevice2::DistributeScriptMessages()
{
    for (PendingScriptMessage& p : pendingScriptMessages)
    {
        auto record = std::make_unique<DispatchRecord>();
        record->message = std::move(p.message);
        record->scriptId = p.scriptId;
        auto give = [&record](NetworkPeer2* peer, bool reliable) {
            if (record->refCount == 255)
                return; // the count is a byte: no more than 255 holders
            NetEventEntry e;
            e.record = record.get();
            e.reliable = reliable;
            // The serial is taken after the holder check, so a refused entry leaves no gap in the
            // peer's reliable numbering.
            e.serial = reliable ? peer->nextEventSerial++ : -1;
            peer->events.push_back(e);
            ++record->refCount;
        };
        if (state == DeviceServer)
        {
            for (auto& peerPtr : peers)
            {
                NetworkPeer2* peer = peerPtr.get();
                if (peer->disconnected)
                    continue;
                bool send = true;
                bool reliable = false;
                // A reliable message for client 3 without onlyToClient goes reliably to client 3
                // and unreliably to the others. With onlyToClient the others get nothing.
                if (p.reliable)
                {
                    if (peer->clientId == p.clientId)
                        reliable = true;
                    else if (p.onlyToClient)
                        send = false;
                    else
                        reliable = p.clientId == 255;
                }
                else if (p.onlyToClient && peer->clientId != p.clientId)
                    send = false;
                if (!send)
                    continue;
                // Reliable entries need a playing peer; unreliable ones are already taken while it
                // synchronizes.
                if (reliable ? peer->state == EStatePlaying : peer->state >= EStateSynchronizing)
                    give(peer, reliable);
            }
        }
        else if (state == DeviceClient)
        {
            if (NetworkPeer2* peer = ClientPeer())
            {
                if (p.reliable && peer->state == EStatePlaying)
                    give(peer, true);
                else if (!p.reliable && peer->state >= EStateSynchronizing)
                    give(peer, false);
            }
        }
        // Without a holder the record dies here together with its message.
        if (record->refCount > 0)
            dispatchedScriptMessages.push_back(std::move(record));
    }
    pendingScriptMessages.clear();
}

// Frees records whose last holder let go through ReleaseEvents or AcknowledgeEvents. The last
// record fills the hole, so the index stays put to test the moved one, and the list order is not
// kept.
void NetworkDevice2::ClearDispatchedMessages()
{
    auto& list = dispatchedScriptMessages;
    for (size_t i = 0; i < list.size();)
    {
        if (list[i]->refCount == 0)
        {
            list[i] = std::move(list.back());
            list.pop_back();
        }
        else
            ++i;
    }
}

void NetworkDevice2::ClearScriptMessagesList()
{
    // The entries point to the records without owning them, so they have to go first.
    for (auto& p : peers)
        p->events.clear();
    dispatchedScriptMessages.clear();
    acknowledgedScriptIds.clear();
}

void NetworkDevice2::DeliverAcknowledgements()
{
    if (acknowledgedScriptIds.empty())
        return;
    // Taken first: the hook may send, close or acknowledge more.
    std::vector<int32_t> ids;
    ids.swap(acknowledgedScriptIds);
    // A message acknowledged by several peers stands in the list once per peer, so the hook runs
    // once for each of them.
    for (int32_t id : ids)
        if (ScriptHasFunction("AcknowledgeNetMsgDelivery"))
            GScript.Call("AcknowledgeNetMsgDelivery", 0, "%d", int(id));
}

void NetworkDevice2::DeliverNetEvent(const char* bytes, int length, uint8_t fromClient)
{
    // One event message for the life of the program, as the scripts may
    // keep the handle until the next event.
    static UdpMessage* event = [] {
        auto* m = new UdpMessage(65536);
        NetMessageLend(m);
        return m;
    }();
    // A length outside 0 to the buffer's capacity drops the event whole; nothing is cut short.
    if (!GScript.Initialized() || !ScriptHasFunction("GetNetEvent") || length < 0 || length > event->GetCapacity())
        return;
    event->Truncate(0);
    event->WriteData(bytes, length);
    GUdpMessageNr = 7;
    event->EndWriting(true);
    event->SeekToBegin();
    GScript.Call("GetNetEvent", 0, "%p,%d", static_cast<void*>(event), int(fromClient));
}
