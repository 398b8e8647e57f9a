#include "Net/IWTVRelay.h"

// The relay protocol is not in place yet: nothing to forward.
void IWTVRelay::Tick() {}
