// The input of the fuzz targets that play a run of datagrams from a few
// senders: records of <who:1> <length:1> <bytes>. The high four bits of
// who advance the clock by that many tenths of a second first; the low
// four pick the sender, as each target reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz
{
// Calls fn(who, datagram) for each whole record, the clock moved on first;
// a record cut short ends the run, and a run over 8 KiB is not played.
template <typename Fn>
void ForEachDatagram(const uint8_t* data, size_t size, uint32_t& now, Fn&& fn)
{
    if (size > 8192)
        return;
    size_t at = 0;
    while (at + 2 <= size)
    {
        const int who = data[at];
        const size_t n = data[at + 1];
        at += 2;
        if (at + n > size)
            return;
        now += uint32_t(who >> 4) * 100;
        std::string d(reinterpret_cast<const char*>(data + at), n);
        at += n;
        fn(who, d);
    }
}

// Puts `with` in the place of every two-letter mark in the datagram (the
// values an input cannot know: a challenge, a nonce, a cookie); true when
// there was one.
inline bool ReplaceMark(std::string& d, const char (&mark)[3], const std::string& with)
{
    bool any = false;
    for (size_t p = d.find(mark); p != std::string::npos; p = d.find(mark, p + with.size()))
    {
        d.replace(p, 2, with);
        any = true;
    }
    return any;
}
} // namespace fuzz
