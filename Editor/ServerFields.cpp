/*
 * Parses and range-checks number fields, limits text length and computes spinner steps;
 * CheckInteger and Step share ReadInteger, which leaves its output alone on failure.
 */
#include "Editor/ServerFields.h"

#include <cerrno>
#include <cstdlib>

namespace ServerFields
{
namespace
{
bool ReadInteger(std::string const& text, long& value)
{
    std::size_t begin = 0, end = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    std::size_t digits = begin;
    if (digits < end && (text[digits] == '-' || text[digits] == '+'))
        ++digits;
    if (digits == end)
        return false;
    // Checked first because strtol would accept the leading part of "12x".
    for (std::size_t i = digits; i < end; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // strtol sets errno on overflow but doesn't clear it on success, so it is reset here.
    errno = 0;
    const long v = std::strtol(text.substr(begin, end - begin).c_str(), nullptr, 10);
    if (errno == ERANGE)
        return false;
    value = v;
    return true;
}
} // namespace

std::string CheckInteger(std::string const& text, long lo, long hi, long& value)
{
    long v = 0;
    if (!ReadInteger(text, v))
        return "Please enter an integer.";
    if (v < lo || v > hi)
        return "Please enter an integer between " + std::to_string(lo) + " and " + std::to_string(hi) + ".";
    value = v;
    return "";
}

std::string CheckLength(std::string const& text, std::size_t max)
{
    if (text.size() <= max)
        return "";
    return "Please enter no more than " + std::to_string(max) + " characters.";
}

long Step(std::string const& text, long step, long lo, long hi)
{
    long v = lo;
    if (!ReadInteger(text, v))
        v = lo;
    // Comparing with hi - step avoids overflowing v + step: with hi 64 and step 10, a value of 60
    // exceeds 54 and gives 64.
    if (step > 0 && v > hi - step)
        return hi;
    if (step < 0 && v < lo - step)
        return lo;
    v += step;
    return v < lo ? lo : v > hi ? hi : v;
}
} // namespace ServerFields
