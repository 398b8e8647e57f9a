/*
 * Moves typed values, strings and bit fields in and out of a block of memory at one shared cursor,
 * and saves or loads the block as a file. Plain values go through the inline Put and Take, which
 * check bounds, move the cursor and set the failure flag; the string readers, FillWith and the bit
 * functions do those checks themselves. A writer fills the block and calls EndWriting to fix the
 * size, which appending to another message and Trim rely on. A reader works on a wrapped or loaded
 * block.
 */
#include "Net/Message/UdpMessage.h"

#include <cmath>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/LogBuffer.h"
#include "Platform/Window/MessageBox.h"

int32_t GUdpMessageNr = 0;

UdpMessage::UdpMessage(int n)
{
    // The size stays 0 here, so until EndWriting the read limit is the furthest byte written.
    capacity = n > 0 ? n : 0;
    data = capacity ? new uint8_t[size_t(capacity)] : nullptr;
    owns = true;
}

UdpMessage::UdpMessage(char* bytes, int n) { Wrap(bytes, n); }

UdpMessage::~UdpMessage()
{
    if (owns)
        delete[] data;
}

void UdpMessage::Wrap(char* bytes, int n)
{
    // Owned storage is released before the new pointer is taken, so bytes must not point into a
    // block this message owns.
    if (owns)
        delete[] data;
    data = reinterpret_cast<uint8_t*>(bytes);
    owns = false;
    capacity = bytes && n > 0 ? n : 0;
    // The whole block counts as readable until SetSize narrows it. written must drop to 0 as well,
    // or Limit() would still reach to the end of an earlier, longer content.
    size = capacity;
    written = 0;
    cursor = 0;
    bitPos = 0;
    failed = false;
    userFlag = 0;
}

UdpMessage& UdpMessage::operator+=(const UdpMessage& other)
{
    // Copies other up to its fixed size, so other needs EndWriting first; a message still being
    // written has size 0 and adds nothing.
    Put(other.data, other.size);
    return *this;
}

void UdpMessage::ScrapData(int n)
{
    if (n <= 0)
        return;
    // Comparing with the bytes left, rather than adding n to the cursor, keeps a huge n from
    // overflowing.
    if (n > Limit() - cursor)
    {
        failed = true;
        if (Limit() > cursor)
            cursor = Limit();
        return;
    }
    cursor += n;
}

uint16_t UdpMessage::PeekUShort() const
{
    // A peek past the limit returns 0 without setting the failure flag, unlike the matching read.
    if (Limit() - cursor < 2)
        return 0;
    return uint16_t(data[cursor] | data[cursor + 1] << 8);
}

uint32_t UdpMessage::PeekULong() const
{
    if (Limit() - cursor < 4)
        return 0;
    return Le32(data + cursor);
}

double UdpMessage::PeekDouble() const
{
    if (Limit() - cursor < 8)
        return 0.0;
    double d;
    std::memcpy(&d, data + cursor, 8);
    return d;
}

double UdpMessage::ReadDouble()
{
    uint8_t b[8] = {};
    Take(b, 8);
    // The low word comes first, as WriteDouble stores it. A short message leaves b zeroed, which
    // gives 0.0.
    uint64_t u = uint64_t(Le32(b)) | uint64_t(Le32(b + 4)) << 32;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

void UdpMessage::WriteDouble(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    WriteULong(uint32_t(u));
    WriteULong(uint32_t(u >> 32));
}

Vector UdpMessage::ReadVector()
{
    // Separate statements fix the order x, y, z; as arguments of one call the reads could run in
    // any order.
    Vector v;
    v.x = ReadFloat();
    v.y = ReadFloat();
    v.z = ReadFloat();
    return v;
}

Quaternion UdpMessage::ReadQuaternion()
{
    Quaternion q;
    // w travels first, matching WriteQuaternion.
    q.w = ReadFloat();
    q.x = ReadFloat();
    q.y = ReadFloat();
    q.z = ReadFloat();
    return q;
}

void UdpMessage::WriteVector(const Vector& v)
{
    WriteFloat(v.x);
    WriteFloat(v.y);
    WriteFloat(v.z);
}

void UdpMessage::WriteQuaternion(const Quaternion& q)
{
    WriteFloat(q.w);
    WriteFloat(q.x);
    WriteFloat(q.y);
    WriteFloat(q.z);
}

void UdpMessage::ReadData(char* dst, int n) { Take(dst, n); }

String UdpMessage::ReadString()
{
    const int limit = Limit();
    const void* end = cursor < limit ? std::memchr(data + cursor, 0, size_t(limit - cursor)) : nullptr;
    if (!end)
    {
        // No terminator inside the message: nothing usable.
        failed = true;
        if (limit > cursor)
            cursor = limit;
        return String("");
    }
    String s(reinterpret_cast<const char*>(data + cursor));
    // Steps over the terminator: with the cursor at 4 and "abc" there, the zero is at 7 and the
    // cursor ends at 8.
    cursor = int(static_cast<const uint8_t*>(end) - data) + 1;
    return s;
}

String UdpMessage::ReadStringNL()
{
    const int limit = Limit();
    int i = cursor;
    // Either a line feed or a zero byte ends the text, and the one found is consumed below.
    while (i < limit && data[i] != 0 && data[i] != 0x0A)
        ++i;
    if (i >= limit)
    {
        failed = true;
        if (limit > cursor)
            cursor = limit;
        return String("");
    }
    String s;
    const int n = i - cursor;
    std::string tmp(reinterpret_cast<const char*>(data + cursor), size_t(n));
    s = String(tmp.c_str());
    cursor = i + 1;
    return s;
}

void UdpMessage::WriteString(const char* text)
{
    // Null and empty text both write just the terminator. If the text does not fit, Put moves the
    // cursor to the capacity, so the terminator fails too.
    if (text)
        Put(text, int(std::strlen(text)));
    WriteByte(0);
}

void UdpMessage::WriteStringNL(const char* text)
{
    if (text)
        Put(text, int(std::strlen(text)));
    WriteByte(0x0A);
}

void UdpMessage::WriteData(UdpMessage* other)
{
    if (other)
        Put(other->data, other->size);
}

void UdpMessage::WriteData(UdpMessage* other, int pos, int n)
{
    // The range is checked against the other's capacity; subtracting pos instead of adding n
    // avoids overflow.
    if (!other || pos < 0 || n < 0 || pos > other->capacity || n > other->capacity - pos)
    {
        failed = true;
        return;
    }
    Put(other->data + pos, n);
}

void UdpMessage::WriteData(UdpMessage* other, int n)
{
    // Copies from the other's cursor but does not advance it.
    if (other)
        WriteData(other, other->cursor, n);
}

void UdpMessage::FillWith(unsigned char value, unsigned short n)
{
    if (n > capacity - cursor)
    {
        failed = true;
        cursor = capacity;
        return;
    }
    std::memset(data + cursor, value, n);
    cursor += n;
    if (cursor > written)
        written = cursor;
}

// ---------------------------------------------------------------- bit fields

void UdpMessage::WriteBits(unsigned char value, unsigned char count)
{
    // The value's highest bit goes first, into the lowest free bit of the byte: 6 (110) in 3 bits
    // at bitPos 0 sets bits 0 and 1 and clears bit 2, giving 3 in those bits.
    for (int i = count - 1; i >= 0; --i)
    {
        if (cursor >= capacity)
        {
            failed = true;
            return;
        }
        const uint8_t mask = uint8_t(1u << bitPos);
        if ((value >> i) & 1)
            data[cursor] |= mask;
        else
            data[cursor] &= uint8_t(~mask);
        if (++bitPos == 8)
        {
            bitPos = 0;
            ++cursor;
        }
        // A partly filled byte counts as written, so that Limit() lets ReadBits reach it.
        if (cursor + (bitPos ? 1 : 0) > written)
            written = cursor + (bitPos ? 1 : 0);
    }
}

unsigned char UdpMessage::ReadBits(unsigned char count)
{
    unsigned char v = 0;
    for (int i = 0; i < count; ++i)
    {
        if (cursor >= Limit())
        {
            failed = true;
            return v;
        }
        // Mirrors WriteBits: each bit read shifts the earlier ones up.
        v = uint8_t(v << 1 | ((data[cursor] >> bitPos) & 1));
        if (++bitPos == 8)
        {
            bitPos = 0;
            ++cursor;
        }
    }
    return v;
}

void UdpMessage::ResetBitPos()
{
    // Skips the rest of a started byte. Byte-wise reads and writes ignore bitPos, so this must
    // come between a bit field and the next plain value.
    if (bitPos != 0)
        ++cursor;
    bitPos = 0;
}

// ---------------------------------------------------------------- finishing

void UdpMessage::EndWriting(bool noSizeCheck)
{
    // The cursor decides the size: a byte only partly filled by WriteBits is cut off unless
    // ResetBitPos ran first.
    size = cursor;
    written = size;
    if (noSizeCheck)
        return;
    if (size > MAX_UDP_PACKET_SIZE)
    {
        const String text = String::Sprintf("Message bigger than MAX_UDP_PACKET_SIZE!!! Size = %d, nr = %d\n", size,
                                            int(GUdpMessageNr));
        ShowMessageBox(text.AsChar(), "Bug!!!", MessageBoxOk);
        GLog.Print("Message bigger than MAX_UDP_PACKET_SIZE!!!\n");
    }
    GUdpMessageNr = 0;
}

void UdpMessage::Trim()
{
    if (!owns)
        return;
    // Keeps exactly size bytes, so EndWriting must come first. Wrapped storage is left alone.
    uint8_t* fresh = size ? new uint8_t[size_t(size)] : nullptr;
    if (size)
        std::memcpy(fresh, data, size_t(size));
    delete[] data;
    data = fresh;
    capacity = size;
    if (cursor > capacity)
        cursor = capacity;
    written = size;
}

// ---------------------------------------------------------------- files

bool UdpMessage::WriteToFile(String name)
{
    if (name.Len() == 0)
        return false;
    GFile* f = GFileMan.CreateFileWriter(name.AsChar(), "wb");
    if (!f)
        return false;
    EndWriting(false);
    // Write counts whole blocks: one for the message.
    const bool ok = size == 0 || f->Write(data, size) == 1;
    return GFileMan.Close(f) && ok;
}

bool UdpMessage::ReadFromFile(String name)
{
    if (name.Len() == 0)
        return false;
    GFile* f = GFileMan.CreateFileReader(name.AsChar(), "rb");
    if (!f)
        return false;
    const int32_t n = f->GetSize();
    if (n < 0)
    {
        GFileMan.Close(f);
        return false;
    }
    if (owns)
        delete[] data;
    data = new uint8_t[size_t(n) + 1];
    owns = true;
    capacity = n;
    const bool ok = n == 0 || f->Read(data, n) == n;
    GFileMan.Close(f);
    size = ok ? n : 0;
    written = size;
    // The cursor ends up behind the loaded bytes; a caller that wants to read them seeks to the
    // beginning first.
    cursor = size;
    bitPos = 0;
    failed = false;
    return ok;
}
