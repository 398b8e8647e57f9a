/*
 * Keeps text in a char array whose count includes the terminator, and builds path, splitting,
 * hashing and file storage helpers on top. The building methods size the buffer through
 * Reallocate, write the bytes with their closing zero and then set count. Appending in place meets
 * in AppendBytes, and the operators that return a new text meet in Joined. A String of count 0 has
 * no buffer, so count or length is tested before data is read.
 */
#include "Core/Text/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Math/CRCTable.h"
#include "Core/Math/Random.h"

namespace
{
inline unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// strcmp with the ASCII letters folded to lower case.
int CompareNoCase(char const* a, char const* b)
{
    auto const* x = reinterpret_cast<unsigned char const*>(a);
    auto const* y = reinterpret_cast<unsigned char const*>(b);
    for (;; ++x, ++y)
    {
        unsigned char const cx = FoldAscii(*x);
        unsigned char const cy = FoldAscii(*y);
        // Equal zero bytes end both texts. Because letters fold to lower case, "A" counts as 97
        // and sorts after "_" (95), the reverse of strcmp. A shorter text sorts first: "ab"
        // against "ABC" ends with 0 - 99.
        if (cx != cy || cx == 0)
            return static_cast<int>(cx) - static_cast<int>(cy);
    }
}

// CompareNoCase of two buffers of which at least n bytes may be read. The
// leading 8-byte words that are equal and hold no zero byte fold equal, so
// they are passed over whole; the byte-wise compare goes on from the first
// word that differs or ends a text.
int CompareNoCaseWithin(char const* a, char const* b, int n)
{
    int at = 0;
    // The bound keeps both 8-byte loads inside the n readable bytes; a shorter rest is left to the
    // byte-wise compare.
    for (; at + 8 <= n; at += 8)
    {
        uint64_t x, y;
        // memcpy permits the load at an address that is not aligned for a 64-bit integer.
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        // The second test finds a zero byte. Subtracting 1 turns 0x00 into 0xFF, whose top bit
        // survives the masks, while 0x41 becomes 0x40 and drops out; ~x excludes bytes that had
        // the top bit set from the start. As x equals y here, testing x covers both texts.
        if (x != y || ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0)
            break;
    }
    return CompareNoCase(a + at, b + at);
}

// Position of the path separator: the last backslash, or the last slash when
// there is no backslash at all.
char const* FindSeparator(char const* text)
{
    // A backslash wins even when a slash comes later: in "C:\a/b" the separator is the backslash,
    // and the base name is "a/b".
    char const* sep = std::strrchr(text, '\\');
    return sep ? sep : std::strrchr(text, '/');
}
} // namespace

// ---------------------------------------------------------------- storage

void String::Reallocate(int n)
{
    // ResizeBuffer takes no size and works from the members, so capacity is set first. If it
    // throws, the old value returns and still describes the old buffer.
    int32_t const old = capacity;
    capacity = n;
    try
    {
        ResizeBuffer();
    }
    catch (...)
    {
        capacity = old;
        throw;
    }
}

// Writes n bytes over the terminator (or at the start of a String of count
// 0); the bytes must end with their own terminator. They may lie inside this
// String's buffer.
void String::AppendBytes(char const* bytes, int n)
{
    auto const address = reinterpret_cast<std::uintptr_t>(bytes);
    auto const base = reinterpret_cast<std::uintptr_t>(data);
    // One unsigned comparison checks both ends: an address below the buffer wraps to a huge offset
    // and fails as well.
    bool const inside = data && address - base < static_cast<std::uintptr_t>(count);
    int const start = count > 0 ? count - 1 : 0;
    Reallocate(start + n);
    // The resize may have moved the buffer, so a pointer into it is rebuilt from its offset.
    if (inside)
        bytes = data + (address - base);
    // Source and target can overlap. Appending the "bc" inside "abc" copies offsets 1 to 3 to
    // offsets 3 to 5; memmove keeps the source's terminator from being overwritten before it is
    // copied, giving "abcbc".
    std::memmove(data + start, bytes, static_cast<std::size_t>(n));
    count = start + n;
}

// ---------------------------------------------------------------- construction

String::String(char const* text)
{
    if (!text)
        return;
    int const n = static_cast<int>(std::strlen(text)) + 1;
    Reallocate(n);
    std::memcpy(data, text, static_cast<std::size_t>(n));
    count = n;
}

String::String(char c, int n)
{
    if (n < 0)
        n = 0;
    Reallocate(n + 1);
    std::memset(data, c, static_cast<std::size_t>(n));
    data[n] = '\0';
    count = n + 1;
}

String& String::operator=(String const& other)
{
    DynamicArray<char>::operator=(other);
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    DynamicArray<char>::operator=(static_cast<DynamicArray<char>&&>(other));
    return *this;
}

// ---------------------------------------------------------------- queries

char* String::Find(char const* text) const
{
    if (count <= 0 || !text)
        return nullptr;
    return std::strstr(data, text);
}

char* String::Find(String const& text) const
{
    // A count-0 argument is passed on as null, which the other overload answers with null.
    return Find(text.count > 0 ? text.data : nullptr);
}

bool String::IsPrefix(String const& s) const
{
    int const n = s.Len();
    if (n == 0)
        return true;
    if (count <= 0)
        return false;
    // strncmp stops at this text's terminator, so a longer s cannot make it read past the end.
    return std::strncmp(data, s.data, static_cast<std::size_t>(n)) == 0;
}

bool String::TestPrintable() const
{
    int const n = Len();
    for (int i = 0; i < n; ++i)
    {
        auto const c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- comparison

bool String::operator==(String const& o) const
{
    // A String without a buffer equals only another such String, not the empty text. This also
    // keeps null data away from strcmp.
    if (count == 0 || o.count == 0)
        return count == 0 && o.count == 0;
    return std::strcmp(data, o.data) == 0;
}

bool String::operator>(String const& o) const
{
    // A String without a buffer sorts below every other, the empty text included.
    if (count == 0)
        return false;
    if (o.count == 0)
        return true;
    return std::strcmp(data, o.data) > 0;
}

bool String::EqualsNoCase(String const& o) const
{
    if (count == 0 || o.count == 0)
        return count == 0 && o.count == 0;
    // The smaller count is the number of bytes that both buffers can supply. For "Hello" and
    // "HELLO world" it is 6, too few for a whole word, so the bytes are compared one by one.
    return CompareNoCaseWithin(data, o.data, count < o.count ? count : o.count) == 0;
}

bool String::GreaterNoCase(String const& o) const
{
    if (count == 0)
        return false;
    if (o.count == 0)
        return true;
    return CompareNoCaseWithin(data, o.data, count < o.count ? count : o.count) > 0;
}

// ---------------------------------------------------------------- modification

String& String::operator+=(String const& s)
{
    // Nothing to add for a count-0 String or the empty text.
    if (&s == this || s.count <= 1)
        return *this;
    AppendBytes(s.data, s.count);
    return *this;
}

String& String::operator+=(char const* s)
{
    if (!s || !*s)
        return *this;
    AppendBytes(s, static_cast<int>(std::strlen(s)) + 1);
    return *this;
}

String& String::operator+=(char c)
{
    if (c == '\0')
        return *this;
    // The character gets its own terminator, since AppendBytes expects one at the end of the
    // bytes.
    char const pair[2] = {c, '\0'};
    AppendBytes(pair, 2);
    return *this;
}

String& String::ToLower()
{
    // The loop also passes over the terminator, which folding leaves at zero.
    for (int i = 0; i < count; ++i)
        data[i] = static_cast<char>(FoldAscii(static_cast<unsigned char>(data[i])));
    return *this;
}

// ---------------------------------------------------------------- new strings

String String::Joined(char const* bytes, int n) const
{
    String r;
    int const start = count > 0 ? count - 1 : 0;
    r.Reallocate(start + n);
    if (start > 0)
        std::memcpy(r.data, data, static_cast<std::size_t>(start));
    // The result has its own buffer, so bytes may point into this String without overlapping the
    // target.
    std::memcpy(r.data + start, bytes, static_cast<std::size_t>(n));
    r.count = start + n;
    return r;
}

// What the operators add follows +=: nothing for a count-0 String, the empty
// text, a null pointer or the character 0, and the result is then a copy.
String String::operator+(String const& s) const
{
    return s.count > 1 ? Joined(s.data, s.count) : String(*this);
}

String String::operator+(char const* s) const
{
    return s && *s ? Joined(s, static_cast<int>(std::strlen(s)) + 1) : String(*this);
}

String String::operator+(char c) const
{
    char const pair[2] = {c, '\0'};
    return c != '\0' ? Joined(pair, 2) : String(*this);
}

String String::LowerCase() const
{
    String r(*this);
    r.ToLower();
    return r;
}

String String::SubStr(int n, int start) const
{
    int const len = Len();
    String r;
    int take = 0;
    // Comparing n with len - start avoids the overflow that start + n could cause. For "engine",
    // SubStr(3, 4) has 6 - 4 = 2 characters left and returns "ne".
    if (n >= 1 && start >= 0 && start < len)
        take = (n < len - start) ? n : len - start;
    r.Reallocate(take + 1);
    if (take > 0)
        std::memcpy(r.data, data + start, static_cast<std::size_t>(take));
    r.data[take] = '\0';
    r.count = take + 1;
    return r;
}

// ---------------------------------------------------------------- static helpers

String String::Sprintf(char const* format, ...)
{
    if (!format)
        return String("");
    char buffer[4096];
    va_list args;
    va_start(args, format);
    int const written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // A negative result means a formatting error, answered with the empty text. An overlong result
    // needs no handling, as vsnprintf has already cut and terminated it.
    if (written < 0)
        buffer[0] = '\0';
    return String(buffer);
}

String String::BaseName(String const& path)
{
    if (path.Len() == 0)
        return path;
    char const* sep = FindSeparator(path.data);
    // A path that ends in its separator gives the empty text; one without a separator is its own
    // name.
    return sep ? String(sep + 1) : path;
}

String String::GetPath(String const& path)
{
    if (path.Len() == 0)
        return path;
    char const* sep = FindSeparator(path.data);
    // Without a separator the whole path comes back, not an empty folder. Otherwise the separator
    // itself is dropped: "maps/town.bsp" gives "maps".
    if (!sep)
        return path;
    return path.SubStr(static_cast<int>(sep - path.data), 0);
}

String String::StripExtension(String const& path)
{
    if (path.count <= 0)
        return String("");
    // Scanning from the end removes just the last extension, "x.tar.gz" becoming "x.tar". Stopping
    // at a separator keeps a dot in a folder name from being taken for one, so "a.b/c" stays
    // whole.
    for (int i = path.Len() - 1; i >= 0; --i)
    {
        char const c = path.data[i];
        if (c == '.')
            return path.SubStr(i, 0);
        if (c == '/' || c == '\\')
            break;
    }
    return path;
}

String String::GetExtension(String const& path)
{
    if (path.Len() == 0)
        return String("");
    char const* dot = std::strrchr(path.data, '.');
    return dot ? String(dot + 1) : String("");
}

void String::Tokenize(char const* text, char const* delimiters, DynamicArray<String>& out)
{
    if (!text)
        return;
    if (!delimiters)
        delimiters = "";
    char const* p = text;
    for (;;)
    {
        // Skipping the whole run of delimiters means no empty tokens: "a,,b" split at "," gives
        // "a" and "b". With no delimiters the entire text is one token.
        p += std::strspn(p, delimiters);
        if (!*p)
            break;
        std::size_t const n = std::strcspn(p, delimiters);
        // The token is created inside out and filled there, after whatever out already held.
        String* token = out.Create();
        token->Reallocate(static_cast<int>(n) + 1);
        std::memcpy(token->data, p, n);
        token->data[n] = '\0';
        token->count = static_cast<int>(n) + 1;
        p += n;
    }
}

void String::TokenizeWithLiteral(char const* text, char const* delimiters, DynamicArray<String>& out,
                                 char quote)
{
    if (!text)
        return;
    if (!delimiters)
        delimiters = "";
    std::string token;
    bool literal = false;
    for (char const* p = text; *p; ++p)
    {
        char const c = *p;
        // The quote flips the mode and is then added to the token like other characters. Split at
        // spaces, a "b c" d gives three tokens, the middle one being "b c" with its quotes.
        if (c == quote)
            literal = !literal;
        else if (!literal && std::strchr(delimiters, c))
        {
            if (!token.empty())
                out.Add(String(token.c_str()));
            token.clear();
            continue;
        }
        token += c;
    }
    // The last token has no delimiter after it. An unclosed quote also ends here, with the rest of
    // the text in one token.
    if (!token.empty())
        out.Add(String(token.c_str()));
}

String String::CorrectLineEnds(char const* text)
{
    if (!text || !*text)
        return String();
    std::size_t const n = std::strlen(text);
    std::string result;
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // Reading text[i + 1] is valid at the last character too, where it yields the terminator.
        if (text[i] == '\\' && text[i + 1] == 'n' && !(i > 0 && text[i - 1] == '\\'))
        {
            result += '\n';
            // Skips the n, which the newline has already replaced.
            ++i;
        }
        else
            result += text[i];
    }
    return String(result.c_str());
}

String String::GenerateRandom()
{
    char text[11];
    for (int i = 0; i < 10; ++i)
    {
        // The 62 values match 26 capitals, 26 small letters and 10 digits, so each character is
        // about equally likely. Every character takes two draws, and one call moves the shared
        // generator on by 20.
        int const kind = GRand() % 62;
        if (kind < 26)
            text[i] = static_cast<char>('A' + GRand() % 26);
        else if (kind < 52)
            text[i] = static_cast<char>('a' + GRand() % 26);
        else
            text[i] = static_cast<char>('0' + GRand() % 10);
    }
    text[10] = '\0';
    return String(text);
}

// ---------------------------------------------------------------- hash

std::uint32_t HashString(char const* text)
{
    std::uint32_t crc = 0;
    std::uint32_t length = 0;
    if (text)
    {
        for (auto const* p = reinterpret_cast<unsigned char const*>(text); *p; ++p, ++length)
            crc = CRCUpdateByte(crc, *p);
    }
    // The length follows the text, low byte first and without leading zero bytes: 300 (0x12C)
    // feeds 0x2C, then 0x01. Length 0 feeds nothing, and the complement of 0 gives 0xFFFFFFFF.
    for (; length != 0; length >>= 8)
        crc = CRCUpdateByte(crc, static_cast<std::uint8_t>(length & 0xFF));
    return ~crc;
}

// ---------------------------------------------------------------- stream layout

GFile& operator<<(GFile& f, String const& s)
{
    std::int32_t const n = s.count;
    // Splitting by shifts fixes the byte order whatever the machine uses. "abc" is stored as 4, 0,
    // 0, 0 and then its 4 bytes, terminator included.
    unsigned char const bytes[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                    static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    f.Write(bytes, 4);
    if (n > 0)
        f.Write(s.data, n);
    return f;
}

GFile& operator>>(GFile& f, String& s)
{
    unsigned char bytes[4];
    if (f.Read(bytes, 4) != 4)
        return f;
    std::int32_t const n = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                                     (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                                     (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                                     (static_cast<std::uint32_t>(bytes[3]) << 24));
    if (n <= 0)
        return f;
    // A count beyond the end of the file cannot be a stored string: leave
    // the target alone instead of allocating for it.
    std::int64_t const size = f.GetSize();
    // At position 20 of a 100-byte file, a count of 90 exceeds the 80 bytes left and is refused.
    // When the size is not above 0, this check is skipped.
    if (size > 0 && static_cast<std::int64_t>(n) > size - f.Tell())
        return f;
    s.Clear(n);
    int got = f.Read(s.data, n);
    if (got < 0)
        got = 0;
    // Clears the part a short read did not fill: with a count of 10 and 6 bytes read, the last 4
    // become zero.
    if (got < n)
        std::memset(s.data + got, 0, static_cast<std::size_t>(n - got));
    // Keep the text terminated whatever the file held.
    s.data[n - 1] = '\0';
    s.count = n;
    return f;
}
