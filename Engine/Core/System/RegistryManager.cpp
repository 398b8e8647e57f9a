/*
 * Loads a fixed set of user settings into public members at construction and writes them all back
 * at destruction. The constructor sets defaults first, and the typed helpers replace a member only
 * when they find a value of a type they accept. The password has its own pair of helpers, which go
 * through the key's Protect and Unprotect and wipe their temporary plain strings. Both passes
 * ignore the helpers' results, so one failing value does not stop the rest.
 */
#include "Core/System/RegistryManager.h"

#include "Platform/Settings/PlatformSettings.h"

#include <sodium.h>

#include <string>

namespace
{
// Strings are read into a buffer of 1024 bytes: longer values are not taken.
constexpr int kMaxStringLength = 1023;

void Wipe(std::string& s)
{
    // Clearing alone would only reset the length and leave the characters in memory.
    // sodium_memzero is used because a compiler may drop an ordinary memset whose result is not
    // read again.
    if (!s.empty())
        sodium_memzero(s.data(), s.size());
    s.clear();
}
} // namespace

RegistryManager::RegistryManager()
    : KeyPath("Software\\Tarnworks\\Grimhold"), ExePath(""), PlayerName("DefaultPlayer"), LastHostName(""),
      LastPassword(""), LastMap("")
{
    ReadFromRegistry();
}

RegistryManager::~RegistryManager()
{
    // The write has to come before the wipe: the password is zeroed in place, and a later write
    // would store it as empty. A copied manager writes its members back here too, so the last one
    // destroyed decides what is stored.
    Update();
    if (LastPassword.Len())
        sodium_memzero(LastPassword.AsChar(), std::size_t(LastPassword.Len()));
}

void RegistryManager::ReadFromRegistry()
{
    SettingsKey key;
    if (!key.Open(KeyPath.AsChar()))
        return;
    ReadString(key, "EXEpath", ExePath);
    ReadString(key, "PlayerName", PlayerName);
    ReadString(key, "LastHostName", LastHostName);
    ReadPassword(key, "LastPassword", LastPassword);
    ReadUInt(key, "LastPort", LastPort);
    ReadBool(key, "IsPublic", IsPublic);
    ReadBool(key, "ServerMode", ServerMode);
    ReadUInt(key, "FragsLimit", FragsLimit);
    ReadString(key, "LastMap", LastMap);
    ReadBool(key, "SingleB", SingleB);
    ReadBool(key, "MultiB", MultiB);
    ReadBool(key, "MultiB2", MultiB2);
}

void RegistryManager::Update()
{
    SettingsKey key;
    if (!key.Open(KeyPath.AsChar()))
        return;
    WriteString(key, "EXEpath", ExePath);
    WriteString(key, "PlayerName", PlayerName);
    WriteString(key, "LastHostName", LastHostName);
    WritePassword(key, "LastPassword", LastPassword);
    WriteUInt(key, "LastPort", LastPort);
    WriteBool(key, "IsPublic", IsPublic);
    WriteBool(key, "ServerMode", ServerMode);
    WriteUInt(key, "FragsLimit", FragsLimit);
    WriteString(key, "LastMap", LastMap);
    WriteBool(key, "SingleB", SingleB);
    WriteBool(key, "MultiB", MultiB);
    WriteBool(key, "MultiB2", MultiB2);
    key.Close();
}

bool RegistryManager::ReadString(SettingsKey& key, String const& name, String& member)
{
    SettingsValue value;
    // The limit applies to the whole stored text, before the cut at a zero byte: 1023 bytes are
    // taken, 1024 are refused and the member keeps its value.
    if (!key.Read(name.AsChar(), value) || value.type != SettingsType::String ||
        value.text.size() > std::size_t(kMaxStringLength))
        return false;
    // The text ends at its first zero byte, as a C string would.
    member = String(value.text.c_str());
    return true;
}

bool RegistryManager::ReadUInt(SettingsKey& key, String const& name, std::uint32_t& member)
{
    SettingsValue value;
    if (!key.Read(name.AsChar(), value) || value.type != SettingsType::Number)
        return false;
    member = value.number;
    return true;
}

bool RegistryManager::ReadBool(SettingsKey& key, String const& name, bool& member)
{
    // Read into a local first, so a missing value or one of another type leaves the member as it
    // was.
    std::uint32_t number = 0;
    if (!ReadUInt(key, name, number))
        return false;
    member = number != 0;
    return true;
}

bool RegistryManager::ReadPassword(SettingsKey& key, String const& name, String& member)
{
    SettingsValue value;
    if (!key.Read(name.AsChar(), value))
        return false;
    if (value.type == SettingsType::String)
    {
        // A plain value from an earlier version; protected at the next write.
        bool ok = value.text.size() <= std::size_t(kMaxStringLength);
        if (ok)
            member = String(value.text.c_str());
        // Wiped even when the text was too long to be taken, since it may still be a password.
        Wipe(value.text);
        return ok;
    }
    if (value.type != SettingsType::Binary)
        return false;
    std::string plain;
    // A value that cannot be unprotected reads as the empty password.
    if (!key.Unprotect(name.AsChar(), value.bytes, plain))
        plain.clear();
    member = String(plain.c_str());
    Wipe(plain);
    return true;
}

bool RegistryManager::WriteString(SettingsKey& key, String const& name, String const& member)
{
    SettingsValue value;
    value.type = SettingsType::String;
    // An empty member is still written, as an empty text, so a cleared name replaces the stored
    // one.
    if (member.Len())
        value.text = member.AsChar();
    return key.Write(name.AsChar(), value);
}

bool RegistryManager::WriteUInt(SettingsKey& key, String const& name, std::uint32_t member)
{
    SettingsValue value;
    value.type = SettingsType::Number;
    value.number = member;
    return key.Write(name.AsChar(), value);
}

bool RegistryManager::WriteBool(SettingsKey& key, String const& name, bool member)
{
    return WriteUInt(key, name, member ? 1u : 0u);
}

bool RegistryManager::WritePassword(SettingsKey& key, String const& name, String const& member)
{
    std::string plain = member.Len() ? member.AsChar() : "";
    SettingsValue value;
    value.type = SettingsType::Binary;
    bool ok = key.Protect(name.AsChar(), plain, value.bytes);
    // Nothing below needs the plain copy, so it is wiped at once, whether or not Protect
    // succeeded.
    Wipe(plain);
    if (ok)
        return key.Write(name.AsChar(), value);
    // Without a key the password cannot be stored; a plain value left by an
    // earlier version is dropped rather than kept in the clear.
    SettingsValue old;
    // Only a plain string is removed; a binary value written under this name before stays in place
    // when Protect fails.
    if (key.Read(name.AsChar(), old) && old.type == SettingsType::String)
        key.Remove(name.AsChar());
    Wipe(old.text);
    return false;
}
