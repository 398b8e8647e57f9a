#pragma once

// The game-listing service: whether online play is available, and the
// web-request layer that the frame gives a time slice.
//
// The service is our listing master (MasterProtocol.h), named by the
// script setting Cfg.ListingMaster ("host[:port]", port 3470 when none is
// given). With none set the check answers "not available" at once and
// nothing leaves the machine.

#include <cstdint>
#include <string>

#include "Net/Transport/IpAddress.h"

// True when the master says online play is available. It asks the master
// and waits for its answer (resent every half second, at most three
// seconds): no answer, an unknown game or a failed name lookup report
// "OnlineSupportNotAvailable", maintenance "OnlinePlayUnavailableMaintenance".
bool CheckGameSpyStatus();

// The availability state a master gives (1 available, 2 not for this game,
// 3 maintenance), or 0 when it did not answer within timeoutMs.
int AskMasterAvailability(const IpAddress& master, const std::string& game, uint32_t timeoutMs);

// The master that answered the last check as available; port 0 when none.
IpAddress ListingMasterAddress();

// The web-request layer: reference-counted start and shut-down, and its
// per-frame time slice.
void WebRequestsStartup();
void WebRequestsThink();
void WebRequestsCleanup();
// How many starts are not yet matched by a shut-down.
int WebRequestsStarted();
