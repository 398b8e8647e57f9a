#include "Script/CfgValues.h"

#include <climits>
#include <cmath>

#include "Script/Script.h"

int CfgInt(char const* key, int whenNil)
{
    if (!GScript.Initialized())
        return whenNil;
    const ScriptObject v = GScript.Globals()["Cfg"][key];
    if (!v.IsNumber())
        return whenNil;
    const int n = v.GetInt();
    if (n != INT_MIN)
        return n;
    // GetInt gives INT_MIN for a number outside the range (and for INT_MIN
    // itself): the sign tells which end.
    const float f = v.GetFloat();
    if (std::isnan(f))
        return 0;
    return f > 0 ? INT_MAX : INT_MIN;
}
