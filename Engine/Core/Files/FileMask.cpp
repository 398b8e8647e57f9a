#include "Core/Files/FileMask.h"

#include <cstring>
#include <string_view>

namespace {

// True when piece occurs in name at some start position p < name.size().
// The position just past the name's end stands for its terminating zero,
// which only '?' matches; positions beyond it never match.
bool PieceOccurs(std::string_view piece, std::string_view name)
{
    for (std::size_t p = 0; p < name.size(); ++p) {
        bool ok = true;
        for (std::size_t j = 0; j < piece.size() && ok; ++j) {
            std::size_t at = p + j;
            if (at < name.size())
                ok = piece[j] == '?' || piece[j] == name[at];
            else if (at == name.size())
                ok = piece[j] == '?';
            else
                ok = false;
        }
        if (ok)
            return true;
    }
    return false;
}

} // namespace

bool MatchFileMask(char const* maskText, char const* nameText)
{
    if (!maskText || !nameText)
        return false;
    std::string_view const fullMask(maskText);
    std::string_view const name(nameText);
    std::string_view m = fullMask;

    // Prefix: the mask's leading literal characters against the name's.
    // Reading m[i] at i == m.size() stands for the terminating zero, which
    // never equals a name character, so a shorter literal mask fails here.
    if (m.empty() || m.front() != '*') {
        for (std::size_t i = 0; i < name.size(); ++i) {
            char const c = i < m.size() ? m[i] : '\0';
            if (c == '*') {
                m.remove_prefix(i);
                break;
            }
            if (c != name[i] && c != '?')
                return false;
        }
    }

    // Suffix: compare from the ends until a '*' is met. The name's first
    // character is never compared here.
    if (fullMask.empty() || fullMask.back() != '*') {
        std::ptrdiff_t mi = static_cast<std::ptrdiff_t>(m.size()) - 1;
        std::ptrdiff_t ni = static_cast<std::ptrdiff_t>(name.size()) - 1;
        while (ni > 0 && mi >= 0) {
            char const c = m[static_cast<std::size_t>(mi)];
            if (c == '*')
                break;
            if (c != name[static_cast<std::size_t>(ni)] && c != '?')
                return false;
            --mi;
            --ni;
        }
        m = m.substr(0, mi > 0 ? static_cast<std::size_t>(mi) : 0);
    }

    // Middle: every non-empty piece between '*'s must occur somewhere.
    while (!m.empty()) {
        std::size_t const star = m.find('*');
        std::string_view const piece = m.substr(0, star);
        if (!piece.empty() && !PieceOccurs(piece, name))
            return false;
        if (star == std::string_view::npos)
            break;
        m.remove_prefix(star + 1);
    }
    return true;
}
