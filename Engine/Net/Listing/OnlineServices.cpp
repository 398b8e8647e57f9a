#include "Net/Listing/OnlineServices.h"

namespace
{
int gWebRequestStarts = 0;
}

bool CheckGameSpyStatus() { return false; }

void WebRequestsStartup() { ++gWebRequestStarts; }

void WebRequestsThink() {}

void WebRequestsCleanup()
{
    if (gWebRequestStarts > 0)
        --gWebRequestStarts;
}

int WebRequestsStarted() { return gWebRequestStarts; }
