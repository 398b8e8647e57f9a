/*
 * Builds and parses the small UDP datagrams with which hosts ask for, list and report servers, and
 * runs the two kinds of socket that carry them. The Make functions and ParseDirectoryDatagram are
 * two halves of one format: a type byte, then fields in a fixed order, so a change to one side
 * needs the same change to the other. IWTVProxySocket sends such messages and repeats the last one
 * that expects an answer until its resends run out; it hands received bytes to its caller
 * unparsed. IWTVDirectoryResponder parses what arrives itself and answers pings and queries with
 * its own address, within a budget per host.
 */
#include "Net/IWTV/IWTVDirectory.h"

#include <cstring>
#include <sodium.h>

#include "Core/System/LogBuffer.h"
#include "Platform/Clock/PlatformClock.h"
#include "Platform/Sockets/PlatformSockets.h"

namespace
{
// Last step of the Make functions: closes the writing and rewinds, so the message is handed over
// complete and positioned at its start.
std::unique_ptr<UdpMessage> Finished(std::unique_ptr<UdpMessage> m)
{
    m->EndWriting();
    m->SeekToBegin();
    return m;
}
// Low half first, then high: 0x0000000200000001 goes out as 1, then 2. ReadNonce relies on this
// order.
void WriteNonce(UdpMessage* m, uint64_t nonce)
{
    m->WriteULong(uint32_t(nonce));
    m->WriteULong(uint32_t(nonce >> 32));
}
uint64_t ReadNonce(UdpMessage& m)
{
    // Both halves are held in 64 bits, because shifting a 32-bit value by 32 would be undefined.
    // Separate statements also fix the order of the two reads.
    const uint64_t lo = m.ReadULong();
    const uint64_t hi = m.ReadULong();
    return lo | hi << 32;
}
// Takes 6 bytes: the four address bytes as they stand, then the port.
void WriteAddress(UdpMessage* m, const IpAddress& a)
{
    m->WriteData(reinterpret_cast<const char*>(a.bytes), 4);
    m->WriteUShort(a.port);
}
IpAddress ReadAddress(UdpMessage& m)
{
    IpAddress a;
    m.ReadData(reinterpret_cast<char*>(a.bytes), 4);
    a.port = m.ReadUShort();
    return a;
}
} // namespace

uint64_t RandomNonce()
{
    uint64_t v = 0;
    // sodium_init gives 0 on the first success and 1 when already set up, so both pass. If the
    // library cannot start, the result is 0.
    if (sodium_init() >= 0)
        randombytes_buf(&v, sizeof(v));
    return v;
}

// Returns false for a bad length, an unknown type, a count too large for the datagram or a failed
// read. After a false result, out may be untouched or partly filled, so callers must not use it.
bool ParseDirectoryDatagram(const uint8_t* bytes, int n, DirectoryDatagram& out)
{
    if (!bytes || n < 1 || n > MAX_UDP_PACKET_SIZE)
        return false;
    UdpMessage m(const_cast<char*>(reinterpret_cast<const char*>(bytes)), n);
    m.SetSize(n);
    // Clears what an earlier parse left, since each type fills just its own fields and the list is
    // appended to.
    out = DirectoryDatagram();
    out.type = m.ReadByte();
    switch (out.type)
    {
    case DirQuery:
        out.counter = m.ReadUShort();
        out.text = m.ReadString();
        out.nonce = ReadNonce(m);
        break;
    case DirPing:
    case DirPong: out.pingByte = m.ReadByte(); break;
    case DirError:
        out.text = m.ReadString();
        out.nonce = ReadNonce(m);
        break;
    case DirList:
    {
        const uint16_t count = m.ReadUShort();
        // The count must fit the datagram: 8 bytes an entry, the nonce last.
        if (m.Failed() || count > (n - 3 - 8) / 8)
            return false;
        out.list.reserve(count);
        for (uint16_t i = 0; i < count; ++i)
        {
            DirectoryCandidate c;
            c.address = ReadAddress(m);
            c.pingPort = m.ReadUShort();
            out.list.push_back(c);
        }
        out.nonce = ReadNonce(m);
        break;
    }
    case DirRedirect:
        out.address = ReadAddress(m);
        out.nonce = ReadNonce(m);
        break;
    case DirStatus:
        out.relayPort = m.ReadUShort();
        out.proxyPort = m.ReadUShort();
        out.freeSlots = m.ReadByte();
        out.address = ReadAddress(m);
        break;
    case DirGone: out.address = ReadAddress(m); break;
    case DirLeaving: out.relayPort = m.ReadUShort(); break;
    case DirUnreachable:
    {
        const uint8_t count = m.ReadByte();
        // Two bytes of type and count come first, then 4 per host without a port: 10 bytes hold at
        // most 2 hosts.
        if (m.Failed() || count > (n - 2) / 4)
            return false;
        out.hosts.resize(count);
        for (IpAddress& a : out.hosts)
            m.ReadData(reinterpret_cast<char*>(a.bytes), 4);
        break;
    }
    default: return false;
    }
    return !m.Failed();
}

std::unique_ptr<UdpMessage> MakeQuery(uint16_t counter, uint64_t nonce)
{
    auto m = std::make_unique<UdpMessage>(16);
    m->WriteByte(DirQuery);
    m->WriteUShort(counter);
    // The password is proved on the connection, never sent here.
    m->WriteString("");
    WriteNonce(m.get(), nonce);
    return Finished(std::move(m));
}

std::unique_ptr<UdpMessage> MakePing(uint8_t pass, bool pong)
{
    auto m = std::make_unique<UdpMessage>(2);
    m->WriteByte(pong ? DirPong : DirPing);
    m->WriteByte(pass);
    return Finished(std::move(m));
}

// Entries beyond what one datagram holds are dropped from the end of the list. The 11 bytes set
// aside are the type, the count and the nonce, matching the parser's bound.
std::unique_ptr<UdpMessage> MakeList(const std::vector<DirectoryCandidate>& list, uint64_t nonce)
{
    auto m = std::make_unique<UdpMessage>(MAX_UDP_PACKET_SIZE);
    const size_t count = std::min<size_t>(list.size(), (MAX_UDP_PACKET_SIZE - 11) / 8);
    m->WriteByte(DirList);
    m->WriteUShort(uint16_t(count));
    for (size_t i = 0; i < count; ++i)
    {
        WriteAddress(m.get(), list[i].address);
        m->WriteUShort(list[i].pingPort);
    }
    WriteNonce(m.get(), nonce);
    return Finished(std::move(m));
}

std::unique_ptr<UdpMessage> MakeError(const char* text, uint64_t nonce)
{
    auto m = std::make_unique<UdpMessage>(MAX_UDP_PACKET_SIZE);
    m->WriteByte(DirError);
    m->WriteString(text);
    WriteNonce(m.get(), nonce);
    return Finished(std::move(m));
}

std::unique_ptr<UdpMessage> MakeRedirect(const IpAddress& to, uint64_t nonce)
{
    // 15 bytes are used: type 1, address 6, nonce 8. A new field needs a larger size here.
    auto m = std::make_unique<UdpMessage>(16);
    m->WriteByte(DirRedirect);
    WriteAddress(m.get(), to);
    WriteNonce(m.get(), nonce);
    return Finished(std::move(m));
}

std::unique_ptr<UdpMessage> MakeUnreachable(const std::vector<IpAddress>& hosts)
{
    auto m = std::make_unique<UdpMessage>(MAX_UDP_PACKET_SIZE);
    // The count travels in one byte, so hosts past the 255th are left out.
    const size_t count = std::min<size_t>(hosts.size(), 255);
    m->WriteByte(DirUnreachable);
    m->WriteByte(uint8_t(count));
    for (size_t i = 0; i < count; ++i)
        m->WriteData(reinterpret_cast<const char*>(hosts[i].bytes), 4);
    return Finished(std::move(m));
}

std::unique_ptr<UdpMessage> MakeStatus(uint16_t relayPort, uint16_t proxyPort, uint8_t freeSlots, const IpAddress& upstream)
{
    auto m = std::make_unique<UdpMessage>(16);
    m->WriteByte(DirStatus);
    m->WriteUShort(relayPort);
    m->WriteUShort(proxyPort);
    m->WriteByte(freeSlots);
    WriteAddress(m.get(), upstream);
    return Finished(std::move(m));
}

std::unique_ptr<UdpMessage> MakeGone(const IpAddress& client)
{
    auto m = std::make_unique<UdpMessage>(8);
    m->WriteByte(DirGone);
    WriteAddress(m.get(), client);
    return Finished(std::move(m));
}

std::unique_ptr<UdpMessage> MakeLeaving(uint16_t relayPort)
{
    auto m = std::make_unique<UdpMessage>(4);
    m->WriteByte(DirLeaving);
    m->WriteUShort(relayPort);
    return Finished(std::move(m));
}

// ---------------------------------------------------------------- proxy socket

IWTVProxySocket::IWTVProxySocket(const char* interfaceAddress, uint16_t port)
{
    // With no interface named, the zero address binds to all local interfaces.
    Ipv4Bytes bytes{0, 0, 0, 0};
    if (interfaceAddress && *interfaceAddress)
    {
        IpAddress a;
        if (!ResolveAddress(interfaceAddress, &a))
        {
            Fail(String("Proxy Socket Init Error: tried to resolve given interface and failed!\n"));
            return;
        }
        std::memcpy(bytes.data(), a.bytes, 4);
    }
    socket = SocketsUdpOpenOn(bytes, port);
    if (socket < 0)
    {
        Fail(String::Sprintf("Proxy Socket Init Error: Failed to bind socket on port %d: %s\n", int(port),
                             SocketsLastErrorName().c_str()));
        return;
    }
    // Reads the address back from the system, since the bound port can differ from the requested
    // one when that is 0.
    Ipv4Bytes b{};
    uint16_t p = 0;
    if (!SocketsBoundAddress(socket, b, p))
    {
        Fail(String::Sprintf("Proxy Socket Init Error: getsockname on bound socket failed!! Returned: %s\n",
                             SocketsLastErrorName().c_str()));
        return;
    }
    std::memcpy(localAddress.bytes, b.data(), 4);
    localAddress.port = p;
    GLog.Print("Proxy socket bound: %d.%d.%d.%d:%d\n", b[0], b[1], b[2], b[3], int(p));
}

IWTVProxySocket::~IWTVProxySocket() { SocketsClose(socket); }

// Puts the socket into its final failed state: with the handle at -1, Send and Receive return
// false from then on. Callers build the text before the call, so the error name is read before the
// close can change it.
void IWTVProxySocket::Fail(const String& text)
{
    failed = true;
    errorText = text;
    SocketsClose(socket);
    socket = -1;
    pending.reset();
}

// Takes over the message. With expectAnswer it replaces the one kept for resending and restarts
// the count; without it, an earlier pending message stays in place.
bool IWTVProxySocket::Send(std::unique_ptr<UdpMessage> m, const IpAddress& to, bool expectAnswer)
{
    if (socket < 0 || !m)
        return false;
    Ipv4Bytes b{};
    std::memcpy(b.data(), to.bytes, 4);
    const SocketResult r = SocketsSend(socket, m->GetBuffer(), m->GetSize(), b, to.port);
    // A full send buffer counts as sent: to the caller it is like a datagram lost on the way,
    // which the resends make up for if an answer is expected.
    if (r != SocketOk && r != SocketWouldBlock)
    {
        Fail(String::Sprintf("Proxy Socket Error: Write: error in sendto(): %s\n", SocketsLastErrorName().c_str()));
        return false;
    }
    if (expectAnswer)
    {
        pending = std::move(m);
        pendingTarget = to;
        pendingSince = ClockMilliseconds();
        resends = 0;
    }
    return true;
}

// True means the socket still works, not that data came: n is 0 when nothing arrived, so callers
// must check it. False means the socket has failed. Resends happen inside this call, so it has to
// be called regularly while an answer is awaited.
bool IWTVProxySocket::Receive(uint8_t* buffer, int capacity, int& n, IpAddress& from)
{
    n = 0;
    if (socket < 0)
        return false;
    Ipv4Bytes b{};
    uint16_t port = 0;
    const SocketResult r = SocketsReceive(socket, buffer, capacity, n, b, port);
    if (r == SocketOk)
    {
        std::memcpy(from.bytes, b.data(), 4);
        from.port = port;
        return true;
    }
    n = 0;
    if (r == SocketWouldBlock || r == SocketConnectionReset)
    {
        // A port-unreachable report is no reason to give up: the resends
        // and their time-out decide.
        if (pending && ClockMilliseconds() - pendingSince > answerTimeout)
        {
            // With a resendLimit of 3, the first message and three copies go out, and the fourth
            // expired wait fails the socket.
            if (resends >= resendLimit)
            {
                GLog.Print("Proxy Socket Error: answer timeout!!\n");
                Fail(String("Proxy Socket Error: answer timeout!!\n"));
                return false;
            }
            ++resends;
            pendingSince = ClockMilliseconds();
            Ipv4Bytes t{};
            std::memcpy(t.data(), pendingTarget.bytes, 4);
            // The result is ignored, as a copy that does not get out is handled by the next
            // time-out.
            SocketsSend(socket, pending->GetBuffer(), pending->GetSize(), t, pendingTarget.port);
        }
        return true;
    }
    // Printed before Fail, whose close could replace the last error; the stored text leaves the
    // error name out.
    GLog.Print("Net Error: Read: error in recvfrom(): %s\n", SocketsLastErrorName().c_str());
    Fail(String("Net Error: Read: error in recvfrom()\n"));
    return false;
}

// ---------------------------------------------------------------- responder

IWTVDirectoryResponder::IWTVDirectoryResponder(const char* interfaceAddress, uint16_t port, uint16_t relay)
    : relayPort(relay)
{
    Ipv4Bytes bytes{0, 0, 0, 0};
    if (interfaceAddress && *interfaceAddress)
    {
        IpAddress a;
        if (!ResolveAddress(interfaceAddress, &a))
            return;
        std::memcpy(bytes.data(), a.bytes, 4);
    }
    socket = SocketsUdpOpenOn(bytes, port);
    Ipv4Bytes b{};
    if (socket >= 0 && SocketsBoundAddress(socket, b, bound.port))
        std::memcpy(bound.bytes, b.data(), 4);
}

IWTVDirectoryResponder::~IWTVDirectoryResponder() { SocketsClose(socket); }

// Builds the reply without sending it; null means stay silent. Pongs and lists get no reply, so
// two responders cannot keep answering each other.
std::unique_ptr<UdpMessage> IWTVDirectoryResponder::Answer(const uint8_t* bytes, int n) const
{
    DirectoryDatagram d;
    if (!ParseDirectoryDatagram(bytes, n, d))
        return nullptr;
    if (d.type == DirPing)
        return MakePing(d.pingByte, true);
    if (d.type != DirQuery)
        return nullptr;
    DirectoryCandidate self;
    std::memcpy(self.address.bytes, bound.bytes, 4);
    // The entry gives the relay's port for connecting and this socket's own port for pinging, as
    // pings are answered here.
    self.address.port = relayPort;
    self.pingPort = bound.port;
    // Returning the query's nonce lets the asker match the list to its question.
    return MakeList({self}, d.nonce);
}

void IWTVDirectoryResponder::Service(uint32_t now)
{
    uint8_t buffer[MAX_UDP_PACKET_SIZE];
    // Handles at most 64 datagrams a call, so a flood cannot hold up the caller; the rest wait for
    // the next call. Receive errors use up a turn too, so a lasting error also ends the loop.
    for (int i = 0; i < 64 && socket >= 0; ++i)
    {
        int n = 0;
        Ipv4Bytes from{};
        uint16_t port = 0;
        const SocketResult r = SocketsReceive(socket, buffer, sizeof(buffer), n, from, port);
        if (r == SocketWouldBlock)
            return;
        if (r != SocketOk)
            continue;
        std::unique_ptr<UdpMessage> answer = Answer(buffer, n);
        if (!answer)
            continue;
        // A forged source cannot make this an amplifier.
        const uint32_t host = uint32_t(from[0]) << 24 | uint32_t(from[1]) << 16 | uint32_t(from[2]) << 8 | from[3];
        // Charged by the size of the answer, which is why the answer is built first. Over budget,
        // it is dropped without notice.
        if (!budget.Spend(host, uint32_t(answer->GetSize()), now))
            continue;
        SocketsSend(socket, answer->GetBuffer(), answer->GetSize(), from, port);
    }
}
