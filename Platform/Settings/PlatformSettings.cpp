/*
 * Keeps named string, number and binary values in a text file, one folder a key, under the user's
 * configuration directory, and encrypts text with a secret stored beside that file. Opening a key
 * makes its folder and parses the file into a map. Reads, writes and removals touch only that map
 * and mark it dirty; Flush writes the whole map back, and Close, which the destructor also calls,
 * flushes first. Protect and Unprotect leave the map alone: they turn text into bytes and back,
 * and storing those bytes is up to the caller.
 */
#include "Platform/Settings/PlatformSettings.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr char kFileName[] = "settings";
constexpr char kKeyFileName[] = "protect.key";
// First byte of all protected data. Unprotect refuses any other value, so a change of layout needs
// a new number.
constexpr std::uint8_t kProtectVersion = 1;
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

bool SodiumReady()
{
    // sodium_init returns 1 when it has already run, so only a negative result is a failure. The
    // static makes the call happen once, even with several threads.
    static bool const ready = sodium_init() >= 0;
    return ready;
}

bool MakeFolders(std::string const& path)
{
    // mkdir -p with mode 0700 for the folders we make.
    for (std::size_t i = 1; i <= path.size(); ++i)
    {
        // Stops at each slash and at the end: "/a/b" makes "/a", then "/a/b". Starting at 1 skips
        // the empty prefix before a leading slash.
        if (i < path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // EEXIST is also what mkdir reports for a plain file of that name, so the final path is
    // checked to be a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWholeFile(std::string const& path, std::string& out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[4096];
    for (;;)
    {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, std::size_t(n));
    }
    close(fd);
    return true;
}

bool WriteAll(int fd, void const* data, std::size_t size)
{
    auto const* p = static_cast<char const*>(data);
    while (size)
    {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

// Writes the file beside its final name, syncs it and renames it into place.
bool WriteFileReplacing(std::string const& path, std::string const& data)
{
    // The temporary file sits in the same folder because rename replaces a file atomically only
    // within one file system. Readers see either the old content or the new, not a part.
    std::string temp = path + ".tmp-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failure, and its own error
    // counts, since some file systems report a failed write only there.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char const kHex[] = "0123456789abcdef";

bool ParseNumber(std::string const& s, std::uint32_t& out)
{
    // 4294967295 has ten digits, so longer input cannot fit, and ten digits cannot overflow the
    // 64-bit sum. 4294967296 passes here and is refused by the range test below.
    if (s.empty() || s.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (char c : s)
    {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + std::uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu)
        return false;
    out = std::uint32_t(v);
    return true;
}

bool UnescapeText(std::string const& s, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%')
        {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. A sequence cut off by the end of the text
            // yields -1 and fails the whole string.
            int hi = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
            int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            out.push_back(char(hi * 16 + lo));
            i += 2;
        }
        else if (c < 0x20 || c == 0x7F)
            return false;
        else
            out.push_back(char(c));
    }
    return true;
}

void EscapeText(std::string const& s, std::string& out)
{
    for (char ch : s)
    {
        // Unsigned, so that bytes from 0x80 up are not taken for control characters and UTF-8 text
        // passes unchanged. A newline becomes %0a, which keeps each value on one line, and %
        // itself is escaped so that reading gives back the same text. The result is appended to
        // out, which is not cleared.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%')
        {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
        else
            out.push_back(ch);
    }
}

bool ParseHex(std::string const& s, std::vector<std::uint8_t>& out)
{
    if (s.size() % 2)
        return false;
    out.clear();
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i < s.size(); i += 2)
    {
        int hi = HexDigit(s[i]);
        int lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(std::uint8_t(hi * 16 + lo));
    }
    return true;
}

// Loads the user's protection key, making it when there is none. The key
// file is created exclusively with mode 0600; an existing one that others
// may read is narrowed to 0600 before use.
bool LoadKey(std::string const& path, unsigned char key[kKeySize], bool create)
{
    if (!SodiumReady())
        return false;
    // O_NOFOLLOW makes a symbolic link fail with an error other than ENOENT, so a link does not
    // lead to a new key being made.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create)
    {
        unsigned char fresh[kKeySize];
        randombytes_buf(fresh, sizeof(fresh));
        std::string temp = path + ".tmp-XXXXXX";
        int out = mkostemp(temp.data(), O_CLOEXEC);
        // The key is complete and synced under a temporary name before it appears under the final
        // one, so another process cannot read half a key.
        bool ok = out >= 0 && fchmod(out, 0600) == 0 && WriteAll(out, fresh, sizeof(fresh)) && fsync(out) == 0;
        if (out >= 0)
            ok = close(out) == 0 && ok;
        // link() fails when another process made the key first; theirs wins.
        if (ok)
            link(temp.c_str(), path.c_str());
        if (out >= 0)
            unlink(temp.c_str());
        sodium_memzero(fresh, sizeof(fresh));
        // Opened again by its final name, so that whichever key won is the one used by every
        // process. A rename in place of link would replace an existing key and make data protected
        // with it unreadable.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        return false;
    struct stat st;
    // Checked on the open descriptor, so the answers belong to the very file that is read below: a
    // regular file, owned by the effective user, of exactly the key's size.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_size == off_t(kKeySize);
    if (ok && (st.st_mode & 077))
        ok = fchmod(fd, 0600) == 0;
    std::size_t got = 0;
    while (ok && got < kKeySize)
    {
        ssize_t n = read(fd, key + got, kKeySize - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            got += std::size_t(n);
    }
    close(fd);
    // Clears a partly read key so that a failed call leaves no key bytes with the caller.
    if (!ok)
        sodium_memzero(key, kKeySize);
    return ok;
}
} // namespace

// Names are written to the file unescaped, so they must hold no space, newline or #, which
// separate fields, end lines and start comments.
bool IsValidSettingsName(char const* name)
{
    if (!name)
        return false;
    std::size_t n = std::strlen(name);
    if (n == 0 || n > 255)
        return false;
    for (std::size_t i = 0; i < n; ++i)
    {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~' ||
                  c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Lines that do not parse are skipped without an error, and a later line of the same name replaces
// an earlier one. As Flush writes only the map, skipped lines and comments are gone after the next
// write.
void ParseSettingsText(std::string const& text, std::map<std::string, SettingsValue>& values)
{
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t s1 = line.find(' ');
        if (s1 == std::string::npos)
            continue;
        std::size_t s2 = line.find(' ', s1 + 1);
        if (s2 == std::string::npos)
            continue;
        std::string name = line.substr(0, s1);
        std::string type = line.substr(s1 + 1, s2 - s1 - 1);
        // Only the first two spaces split the line, so "title string a b" has the data "a b". The
        // data may be empty, but the second space has to be there.
        std::string data = line.substr(s2 + 1);
        if (!IsValidSettingsName(name.c_str()))
            continue;
        SettingsValue value;
        if (type == "string")
        {
            value.type = SettingsType::String;
            if (!UnescapeText(data, value.text))
                continue;
        }
        else if (type == "number")
        {
            value.type = SettingsType::Number;
            if (!ParseNumber(data, value.number))
                continue;
        }
        else if (type == "binary")
        {
            value.type = SettingsType::Binary;
            if (!ParseHex(data, value.bytes))
                continue;
        }
        else
            continue;
        values[name] = std::move(value);
    }
}

std::string FormatSettingsText(std::map<std::string, SettingsValue> const& values)
{
    std::string out = "# per-user settings; values: <name> <type> <data>\n";
    // std::map iterates in name order, so the same values give the same file.
    for (auto const& [name, value] : values)
    {
        out += name;
        switch (value.type)
        {
        case SettingsType::String:
            out += " string ";
            EscapeText(value.text, out);
            break;
        case SettingsType::Number:
            out += " number ";
            out += std::to_string(value.number);
            break;
        case SettingsType::Binary:
            out += " binary ";
            for (std::uint8_t b : value.bytes)
            {
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 15]);
            }
            break;
        }
        out.push_back('\n');
    }
    return out;
}

std::string SettingsRoot()
{
    char const* xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative paths are ignored, as the XDG convention asks; otherwise the folder would depend on
    // the working directory. An empty result makes Open fail.
    if (xdg && xdg[0] == '/')
        return xdg;
    char const* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    return {};
}

SettingsKey::~SettingsKey() { Close(); }

bool SettingsKey::Open(char const* keyPath)
{
    Close();
    if (!keyPath)
        return false;
    std::string root = SettingsRoot();
    if (root.empty())
        return false;
    std::string folder = root;
    std::string path = keyPath;
    std::size_t pos = 0;
    bool first = true;
    bool any = false;
    while (pos <= path.size())
    {
        // Both kinds of slash separate parts, and empty parts are dropped, so "Software\A\B" opens
        // A/B under the root.
        std::size_t end = path.find_first_of("\\/", pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty())
            continue;
        // Refused so that the path cannot climb out of the settings root.
        if (part == "." || part == "..")
            return false;
        if (first && part == "Software")
        {
            first = false;
            continue;
        }
        first = false;
        folder += "/" + part;
        any = true;
    }
    // "Software" alone or an empty path names no folder, so the root itself is not opened as a
    // key.
    if (!any)
        return false;
    return OpenFolder(folder);
}

bool SettingsKey::OpenFolder(std::string const& folder)
{
    Close();
    if (folder.empty() || !MakeFolders(folder))
        return false;
    m_folder = folder;
    std::string text;
    // A missing file is no error: the key opens empty, and the file is made by the first Flush
    // with changes.
    if (ReadWholeFile(FilePath(), text))
        ParseSettingsText(text, m_values);
    return true;
}

std::string SettingsKey::FilePath() const { return m_folder + "/" + kFileName; }
std::string SettingsKey::KeyFilePath() const { return m_folder + "/" + kKeyFileName; }

bool SettingsKey::Read(char const* name, SettingsValue& out) const
{
    if (!name)
        return false;
    auto it = m_values.find(name);
    if (it == m_values.end())
        return false;
    out = it->second;
    return true;
}

bool SettingsKey::Write(char const* name, SettingsValue const& value)
{
    if (!IsOpen() || !IsValidSettingsName(name))
        return false;
    m_values[name] = value;
    m_dirty = true;
    return true;
}

bool SettingsKey::Remove(char const* name)
{
    if (!IsOpen() || !name || !m_values.erase(name))
        return false;
    m_dirty = true;
    return true;
}

bool SettingsKey::Flush()
{
    if (!IsOpen() || !m_dirty)
        return true;
    // On failure the dirty mark stays set, so a later Flush tries again.
    if (!WriteFileReplacing(FilePath(), FormatSettingsText(m_values)))
        return false;
    m_dirty = false;
    return true;
}

bool SettingsKey::Close()
{
    // Must run before the map and folder are cleared. They are cleared even when it fails, so the
    // returned false is the caller's only sign that changes were lost.
    bool ok = Flush();
    for (auto& [name, value] : m_values)
        if (!value.text.empty())
            sodium_memzero(value.text.data(), value.text.size());
    m_values.clear();
    m_folder.clear();
    m_dirty = false;
    return ok;
}

bool SettingsKey::Protect(char const* name, std::string const& text, std::vector<std::uint8_t>& out) const
{
    if (!IsOpen() || !name)
        return false;
    unsigned char key[kKeySize];
    if (!LoadKey(KeyFilePath(), key, true))
        return false;
    // Layout: version byte, nonce, then ciphertext with its tag. Five bytes of text take 1 + 24 +
    // 5 + 16 = 46.
    out.assign(1 + kNonceSize + text.size() + kTagSize, 0);
    out[0] = kProtectVersion;
    unsigned char* nonce = out.data() + 1;
    // A nonce must not repeat under one key. A fresh random one of this length makes that
    // practically certain, and the same text gives different bytes each time.
    randombytes_buf(nonce, kNonceSize);
    unsigned long long written = 0;
    // The name is passed as associated data: it is not stored in the output, but decryption fails
    // under any other name.
    int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(
        out.data() + 1 + kNonceSize, &written, reinterpret_cast<unsigned char const*>(text.data()), text.size(),
        reinterpret_cast<unsigned char const*>(name), std::strlen(name), nullptr, nonce, key);
    // Wiped before the result is looked at, so that both ways out are covered.
    sodium_memzero(key, sizeof(key));
    if (rc != 0)
    {
        out.clear();
        return false;
    }
    out.resize(1 + kNonceSize + std::size_t(written));
    return true;
}

bool SettingsKey::Unprotect(char const* name, std::vector<std::uint8_t> const& bytes, std::string& out) const
{
    out.clear();
    // The minimum size keeps the subtractions below from wrapping around; data of exactly that
    // size holds an empty text.
    if (!IsOpen() || !name || bytes.size() < 1 + kNonceSize + kTagSize || bytes[0] != kProtectVersion)
        return false;
    unsigned char key[kKeySize];
    // No key is made here, since a new one could not open data protected earlier.
    if (!LoadKey(KeyFilePath(), key, false))
        return false;
    std::size_t cipherSize = bytes.size() - 1 - kNonceSize;
    std::string plain(cipherSize - kTagSize, '\0');
    unsigned long long plainSize = 0;
    int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr, bytes.data() + 1 + kNonceSize, cipherSize,
        reinterpret_cast<unsigned char const*>(name), std::strlen(name), bytes.data() + 1, key);
    sodium_memzero(key, sizeof(key));
    // Decryption also fails when the bytes, the name or the key differ from those used in Protect;
    // out then stays empty.
    if (rc != 0)
        return false;
    plain.resize(std::size_t(plainSize));
    out = std::move(plain);
    return true;
}
