// Writes the seed corpora of the network fuzz targets with the engine's own
// writers: NetFuzzSeeds <Fuzz/corpus folder>.

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Net/Protocol/StringHashSystem2.h"

// The entity-frame scene (run from a build's Fuzz folder, beside
// ../Data/Models, so that its model can be made).
#include "../../Fuzz/EntitySyncScene.h"
#include "../../Fuzz/NetFuzzSupport.h"

namespace
{
// Set by main before the first Save, which builds its paths from it.
std::string gRoot;

// Replaces an older seed of the same name. mkdir adds one level only, so the corpus folder must
// exist beforehand; its failure on a target folder that is already there has no effect.
void Save(const char* target, const char* name, const std::vector<uint8_t>& bytes)
{
    const std::string folder = gRoot + "/" + target;
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::vector<uint8_t> Bytes(const UdpMessage& m)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(m.GetBuffer());
    return std::vector<uint8_t>(b, b + m.GetPos());
}

// Puts a datagram together: four 0xFF bytes, the command byte, then what has been written to
// payload. An empty payload gives five bytes, as in the "get-challenge" seed.
std::vector<uint8_t> Connectionless(uint8_t command, const UdpMessage& payload)
{
    std::vector<uint8_t> out = {0xFF, 0xFF, 0xFF, 0xFF, command};
    const auto p = Bytes(payload);
    out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: NetFuzzSeeds <corpus folder>\n");
        return 2;
    }
    gRoot = argv[1];

    // Handshake payloads (first byte picks the command: 0 Error, 1
    // Disconnect, 2 Challenge, 3 Connect, 4 ClientConnect). The Connect
    // answers the fixed offer of the fuzz targets' server.
    const fuzz::FixedOffer& fixed = fuzz::Offer();
    ClientCredentials credentials;
    credentials.SetPassword("");
    String response;
    ConnectionKeys keys;
    // The response goes into the connect message below, so it is worked out first; on failure the
    // program ends before it has saved a seed.
    if (!credentials.Answer(fixed.offer, response, keys))
    {
        std::fprintf(stderr, "NetFuzzSeeds: the client could not answer the fixed offer\n");
        return 1;
    }
    UdpMessage connect;
    connect.WriteByte(3);
    connect.WriteString("1.4gh2");
    connect.WriteString("n1");
    connect.WriteString(fixed.offer.challenge.AsChar());
    connect.WriteByte(0);
    connect.WriteString(response.AsChar());
    connect.WriteByte(1);
    connect.WriteULong(0);
    Save("NetHandshake", "connect", Bytes(connect));
    UdpMessage challenge;
    challenge.WriteByte(2);
    challenge.WriteString(fixed.offer.challenge.AsChar());
    // The key and the salt are raw bytes that may contain zeros, so they are written with explicit
    // sizes and not as strings.
    challenge.WriteData(reinterpret_cast<const char*>(fixed.offer.serverKey), kKeyExchangeKeySize);
    challenge.WriteData(reinterpret_cast<const char*>(fixed.offer.salt), kPasswordSaltSize);
    challenge.WriteULong(fixed.offer.limits.ops);
    challenge.WriteULong(fixed.offer.limits.memKiB);
    Save("NetHandshake", "challenge", Bytes(challenge));
    UdpMessage error;
    error.WriteByte(0);
    error.WriteByte(1);
    error.WriteString("1.4gh2");
    error.WriteString("1.3gh2");
    Save("NetHandshake", "error-version", Bytes(error));
    UdpMessage accept;
    accept.WriteByte(4);
    accept.WriteByte(0);
    accept.WriteData("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    Save("NetHandshake", "client-connect", Bytes(accept));

    // Whole datagrams.
    UdpMessage empty;
    Save("NetDatagram", "get-challenge", Connectionless(2, empty));
    UdpMessage connectPayload;
    // Drops the first byte, the 3 that picks the command in a handshake seed. In a datagram the
    // command, here 4, stands in the header that Connectionless adds, so keeping the 3 would shift
    // the fields by one byte.
    connectPayload.WriteData(connect.GetBuffer() + 1, connect.GetPos() - 1);
    Save("NetDatagram", "connect", Connectionless(4, connectPayload));
    // The same seven bytes as the "challenge" seed of NetQuery below.
    Save("NetDatagram", "query-challenge", {0xFE, 0xFD, 0x09, 1, 2, 3, 4});
    Save("NetDatagram", "peer-packet", {0x80, 0, 0, 1, 0, 0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8});

    // Channel content.
    UdpMessage load;
    load.WriteByte(11);
    load.WriteString("DM_Test");
    load.WriteUShort(0);
    load.WriteULong(0);
    load.WriteLong(0);
    Save("NetChannel", "load-map", Bytes(load));
    UdpMessage vars;
    // Several records run on in one seed with no lengths between them; each 15 is followed by a
    // name and a value.
    vars.WriteByte(15);
    vars.WriteString("=mpap");
    vars.WriteString("0");
    vars.WriteByte(15);
    vars.WriteString("team");
    vars.WriteString("red");
    vars.WriteByte(12);
    vars.WriteByte(1);
    vars.WriteByte(13);
    vars.WriteByte(14);
    vars.WriteByte(10);
    Save("NetChannel", "variables", Bytes(vars));

    // String tables.
    StringHashSystem2 table;
    UdpMessage strings;
    strings.WriteByte(0);
    table.WriteString(&strings, "weapon");
    table.WriteString(&strings, "player");
    table.WriteString(&strings, "weapon");
    Save("NetStringTable", "three", Bytes(strings));

    // Queries.
    Save("NetQuery", "challenge", {0xFE, 0xFD, 0x09, 1, 2, 3, 4});
    Save("NetQuery", "full", {0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x01});
    Save("NetQuery", "status", {'s'});

    // Script messages: the type letters, then the fields.
    UdpMessage script;
    script.WriteByte(5);
    for (uint8_t letter : {0, 8, 6, 7, 9, 4})
        script.WriteByte(letter);
    script.WriteByte(1);
    script.WriteUShort(4464);
    script.WriteString("ab");
    script.WriteFloat(0.0f);
    script.WriteStringNL("line");
    script.WriteLong(-5);
    Save("NetScriptMessage", "fields", Bytes(script));
    // Entity frames: the world snapshot messages and two downstream frames.
    {
        entityscene::Scene& scene = entityscene::Get();
        std::vector<uint8_t> all;
        int k = 0;
        for (const auto& m : scene.snapshot)
        {
            // The inner function is called on the spot and returns one message with its length in
            // front, low byte first: 300 bytes give 44, then 1. The same form is appended to all,
            // so a seed with one message and the whole snapshot are laid out alike.
            Save("NetWorldSnapshot", ("message-" + std::to_string(k++)).c_str(),
                 [&m] {
                     std::vector<uint8_t> one = {uint8_t(m.size()), uint8_t(m.size() >> 8)};
                     one.insert(one.end(), m.begin(), m.end());
                     return one;
                 }());
            all.push_back(uint8_t(m.size()));
            all.push_back(uint8_t(m.size() >> 8));
            all.insert(all.end(), m.begin(), m.end());
        }
        Save("NetWorldSnapshot", "whole", all);
        // Starts the numbering afresh for the frames, which count from 1 because k goes up before
        // use; the snapshot messages count from 0.
        k = 0;
        for (const auto& f : scene.Frames())
            Save("NetDownstreamFrame", ("frame-" + std::to_string(++k)).c_str(), f);
        // Deletes the file named by kItems, after the last use of the scene.
        std::remove(entityscene::kItems);
    }
    return 0;
}
