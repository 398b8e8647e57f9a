// Server reporting: the report record's derived game state, the keys
// scripts add, and the listing responders a server runs.

#include <cstdlib>
#include <cstring>

#include "Core/System/LogBuffer.h"
#include "Net/Listing/MasterReporter.h"
#include "Net/Listing/QueryResponders.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/GameHooks.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
int gNextKeyNumber = 103;
}

void NetworkDevice2::LowLayer_StartServer()
{
    if (state == DeviceServer)
        return;
    if (state > DeviceOpen)
        LowLayer_Disconnect();
    state = DeviceServer;
    // A master list of our own protocol is told of the server when one is
    // set (MasterReporter.h); unset, nothing leaves the machine.
    if (GScript.Initialized())
    {
        const ScriptObject master = GScript.Globals()["Cfg"]["ListingMaster"];
        if (master.IsString() && master.GetString()[0] && !masterReporter)
        {
            masterReporter = std::make_unique<MasterReporter>(
                master.GetString(), port, [this](int code, const char* key) { Report(code, key); });
            // Clients ask the master for servers of their own version.
            const ScriptObject v = GScript.Globals()["IW_VERSION"];
            if (v.IsString())
                masterReporter->SetVersion(v.GetString());
            reportingActive = true;
        }
        if (ScriptHasFunction("Game_SetupCustomGameSpyVariables"))
            GScript.Call("Game_SetupCustomGameSpyVariables", 0, "");
    }
    if (!responders)
    {
        responders = std::make_unique<QueryResponders>(this);
        aseActive = responders->OpenStatusPort(port) ? 1 : 0;
        if (!aseActive)
            GLog.Print("WARNING: the status query port %d could not be bound\n", int(port) + 123);
    }
}

void NetworkDevice2::ServiceResponders()
{
    if (masterReporter)
        masterReporter->Tick(GNetClockMs(), reportInfo.reportedGameState.AsChar() ? reportInfo.reportedGameState.AsChar()
                                                                                 : "");
    if (responders && aseActive)
    {
        aseActive = responders->ServiceStatusPort() ? 1 : 0;
    }
}

void NetworkDevice2::UpdateReportedGameState()
{
    const char* text = nullptr;
    switch (reportInfo.gamePhase)
    {
    case 0:
        text = "closedwaiting";
        break;
    case 1:
        text = CanConnectNewClient(false) ? "openwaiting" : "closedwaiting";
        break;
    case 2:
        text = CanConnectNewClient(false) ? "openplaying" : "closedplaying";
        break;
    case 3:
        text = "exiting";
        break;
    default:
        return;
    }
    if (reportInfo.reportedGameState != String(text))
    {
        reportInfo.reportedGameState = String(text);
        if (reportingActive)
            reportInfo.stateChangePending = true;
    }
    if (reportInfo.stateChangePending && reportInfo.UsedPlayers() > 0)
        reportInfo.stateChangePending = false;
}

bool NetworkDevice2::SetupGameSpyVariable(String name, bool text, String value)
{
    if (!name.AsChar() || name.Len() == 0 || std::strchr(name.AsChar(), ' '))
        return false;
    if (gNextKeyNumber >= 252)
        return false;
    ServerReportInfo::Key k;
    k.number = gNextKeyNumber++;
    k.name = name;
    k.text = text;
    k.value = value;
    k.intValue = text ? 0 : std::atoi(value.AsChar() ? value.AsChar() : "0");
    reportInfo.keys.push_back(k);
    return true;
}

void NetworkDevice2::SetGameSpyVariable(String name, String value)
{
    if (!name.AsChar() || std::strchr(name.AsChar(), ' '))
        return;
    for (auto& k : reportInfo.keys)
        if (k.name == name)
        {
            k.value = value;
            if (!k.text)
                k.intValue = std::atoi(value.AsChar() ? value.AsChar() : "0");
        }
}
