#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Per-user settings: typed values under a key, kept in a text file.
//
// A key path such as "Software\Tarnworks\Grimhold" names a folder under the
// settings root ($XDG_CONFIG_HOME, else ~/.config), the leading "Software"
// left out: <root>/Tarnworks/Grimhold/. The values live in "settings" in that
// folder; a changed key is written to a temporary file that is renamed over
// the old one, so an interrupted write leaves the previous file intact.
//
// File format (UTF-8 or any bytes, one value a line, '\n' line ends):
//   "# ..." comment lines and empty lines are skipped;
//   <name> ' ' <type> ' ' <data>
// where <name> is 1 to 255 characters of letters, digits and "_~.-",
// <type> is "string", "number" or "binary", and <data> is:
//   string: the text, bytes below 0x20, 0x7F and '%' written as %XX (hex);
//   number: an unsigned 32-bit decimal number;
//   binary: an even number of hex digits (possibly none).
// Lines that do not follow this are ignored; a later line with the same name
// replaces an earlier one.
//
// Protected values (for secrets such as a stored password) are encrypted
// with a key of the user's own, in the key file "protect.key" beside the
// settings (32 random bytes, mode 0600, made on first use). Their bytes are
//   version 1 (1 byte) | nonce (24 bytes) | ciphertext with tag (n + 16 bytes)
// encrypted with XChaCha20-Poly1305, the value's name as associated data, so
// a protected value moved to another name does not decrypt.

enum class SettingsType : std::uint8_t
{
    String,
    Number,
    Binary,
};

struct SettingsValue
{
    SettingsType type = SettingsType::String;
    std::string text;                 // String
    std::uint32_t number = 0;         // Number
    std::vector<std::uint8_t> bytes;  // Binary
};

// The settings root: $XDG_CONFIG_HOME when set and absolute, else
// $HOME/.config. Empty when neither can be found.
std::string SettingsRoot();

class SettingsKey
{
public:
    SettingsKey() = default;
    ~SettingsKey();
    SettingsKey(SettingsKey const&) = delete;
    SettingsKey& operator=(SettingsKey const&) = delete;

    // Opens the key, making its folder when missing, and reads its values.
    // False when the key path is not usable or the folder cannot be made.
    bool Open(char const* keyPath);
    // Opens the key folder given directly (tests, tools).
    bool OpenFolder(std::string const& folder);
    bool IsOpen() const { return !m_folder.empty(); }

    bool Read(char const* name, SettingsValue& out) const;
    // Changes the value in memory; false for a name the file cannot hold.
    bool Write(char const* name, SettingsValue const& value);
    bool Remove(char const* name);

    // Writes the values to the file (temporary file, then rename). True when
    // nothing was changed or the write succeeded.
    bool Flush();
    // Flushes and forgets the key.
    bool Close();

    std::string const& Folder() const { return m_folder; }
    std::string FilePath() const;
    std::string KeyFilePath() const;

    // Encrypts text for the value name with the user's key (made when
    // missing). False when the key cannot be had.
    bool Protect(char const* name, std::string const& text, std::vector<std::uint8_t>& out) const;
    // Decrypts a protected value; false when it is damaged, made with another
    // key or for another name.
    bool Unprotect(char const* name, std::vector<std::uint8_t> const& bytes, std::string& out) const;

private:
    std::string m_folder;
    std::map<std::string, SettingsValue> m_values;
    bool m_dirty = false;
};

// Parses settings text into values (see the file format above). Exposed for
// the tests and the fuzz target.
void ParseSettingsText(std::string const& text, std::map<std::string, SettingsValue>& values);
std::string FormatSettingsText(std::map<std::string, SettingsValue> const& values);
bool IsValidSettingsName(char const* name);
