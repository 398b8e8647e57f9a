#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"

class GFile;

// The engine string: a byte string stored as a DynamicArray<char> whose count
// includes the terminating zero. A String of count 0 has no buffer (the
// default state) and differs from the empty text (count 1, one zero byte);
// both have length 0. Every operation allocates exactly the bytes it needs,
// so the capacity equals the count afterwards. Comparisons are by unsigned
// byte; the case-insensitive ones fold the ASCII letters only.
class String : public DynamicArray<char>
{
public:
    String() = default;
    String(char const* text); // a null pointer gives a String of count 0
    String(char c, int n);    // n copies of c (none for n below 1)
    String(String const& other) = default;
    String(String&& other) noexcept = default;
    ~String() = default;

    String& operator=(String const& other);
    String& operator=(String&& other) noexcept;

    // count - 1, or 0 for a String without a buffer.
    int Len() const { return count > 0 ? count - 1 : 0; }
    char* AsChar() { return data; }
    char const* AsChar() const { return data; }

    // Address of the first occurrence of text inside this String's buffer,
    // or null (always null for a String of count 0 or a null/count-0 text).
    char* Find(char const* text) const;
    char* Find(String const& text) const;
    // True when s is a prefix of this String (the empty text always is).
    bool IsPrefix(String const& s) const;
    // True when every character is printable ASCII (0x20 to 0x7E).
    bool TestPrintable() const;

    bool operator==(String const& o) const;
    bool operator!=(String const& o) const { return !(*this == o); }
    bool operator>(String const& o) const;
    bool EqualsNoCase(String const& o) const;
    bool GreaterNoCase(String const& o) const;

    String& operator+=(String const& s);
    String& operator+=(char const* s);
    String& operator+=(char c);
    String& ToLower();

    String operator+(String const& s) const;
    String operator+(char const* s) const;
    String operator+(char c) const;
    String LowerCase() const;
    // Note the order: length first, start second. At most n characters from
    // start; the empty text (count 1) when none are taken.
    String SubStr(int n, int start) const;

    // printf into a 4096-byte buffer: at most 4095 characters, longer
    // results are cut off.
    static String Sprintf(char const* format, ...) __attribute__((format(printf, 1, 2)));
    // Path helpers. The separator is the last backslash, or the last slash
    // when the path holds no backslash.
    static String BaseName(String const& path);
    static String GetPath(String const& path);
    static String StripExtension(String const& path);
    static String GetExtension(String const& path);
    // Splits at any delimiter character (strtok rules) and appends the
    // tokens to out.
    static void Tokenize(char const* text, char const* delimiters, DynamicArray<String>& out);
    // As Tokenize, but delimiters between two quote characters do not split;
    // the quotes stay in the token.
    static void TokenizeWithLiteral(char const* text, char const* delimiters, DynamicArray<String>& out,
                                    char quote);
    // Turns each backslash-n escape into a newline; an escape whose backslash
    // follows another backslash stays as it is. An empty text gives count 0.
    static String CorrectLineEnds(char const* text);
    // Ten random letters and digits, drawn from the process-wide GRand.
    static String GenerateRandom();

private:
    void Reallocate(int n);
    void AppendBytes(char const* bytes, int n);
    // A new String of this text followed by n bytes (their own terminator
    // included), allocated once at the sum's size.
    String Joined(char const* bytes, int n) const;
};

// The POSIX cksum checksum of the zero-terminated text (a null pointer hashes
// as the empty text, 0xFFFFFFFF).
std::uint32_t HashString(char const* text);

// Stored form: signed 32-bit little-endian count (terminator included), then
// the count bytes.
GFile& operator<<(GFile& f, String const& s);
// Reads the stored form; a count of 0 or less leaves s unchanged.
GFile& operator>>(GFile& f, String& s);
