#pragma once

#include <cstdint>

#include "Core/Text/String.h"

class SettingsKey;

// The few settings kept per user outside "config.ini": the program's path,
// the player's name, the last server joined, four server settings of the
// menus and three bonus flags of the menu library. They are read when the
// manager is built and all written back by Update, which the destructor
// calls. The values live under the key "Software\Tarnworks\Grimhold" of the
// per-user settings store (Platform/Settings).
//
// "LastPassword" is never stored in the clear: it is written as a protected
// binary value (encrypted under the user's own key). A plain string of that
// name left by an earlier version is still read, and replaced by the
// protected form at the next write.
class RegistryManager
{
public:
    RegistryManager();
    ~RegistryManager();
    RegistryManager(RegistryManager const&) = default;
    RegistryManager& operator=(RegistryManager const&) = default;

    // Reads every value present; missing values and values of another type
    // leave their member unchanged. Silent on failure.
    void ReadFromRegistry();
    // Writes every value. Silent on failure.
    void Update();

    String KeyPath;

    String ExePath;
    String PlayerName;
    String LastHostName;
    String LastPassword;
    std::uint32_t LastPort = 0;
    bool IsPublic = true;
    bool ServerMode = false;
    std::uint32_t FragsLimit = 20;
    String LastMap;
    bool SingleB = false;
    bool MultiB = false;
    bool MultiB2 = false;

protected:
    bool ReadString(SettingsKey& key, String const& name, String& member);
    bool ReadUInt(SettingsKey& key, String const& name, std::uint32_t& member);
    bool ReadBool(SettingsKey& key, String const& name, bool& member);
    bool ReadPassword(SettingsKey& key, String const& name, String& member);
    bool WriteString(SettingsKey& key, String const& name, String const& member);
    bool WriteUInt(SettingsKey& key, String const& name, std::uint32_t member);
    bool WriteBool(SettingsKey& key, String const& name, bool member);
    bool WritePassword(SettingsKey& key, String const& name, String const& member);
};
