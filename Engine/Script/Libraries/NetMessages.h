#pragma once

#include <lua.hpp>

class UdpMessage;

// One field of a script message by its type letter (B b c e f i s t u z);
// the value is at stack index valueIndex. Other letters write nothing.
void NetMessageWriteVar(lua_State* L, UdpMessage* m, char type, int valueIndex);
// Reads one field and pushes its value: nil for another letter, for the
// field t, and for a read that passes the end of the message.
void NetMessageReadVar(lua_State* L, UdpMessage* m, char type);
// Lets the scripts read a message the network device keeps (the received
// event of "GetNetEvent"); they may not free or send it.
void NetMessageLend(UdpMessage* m);
