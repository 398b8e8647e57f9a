#pragma once

// The refusal lines reported while one of these lives, kept in place of the
// host's sink (which comes back at the end).

#include <string>
#include <vector>

#include "Core/System/Refusals.h"

class RefusalLines
{
public:
    RefusalLines() : previous(SetRefusalSink(Keep)) { Lines().clear(); }
    ~RefusalLines() { SetRefusalSink(previous); }
    RefusalLines(RefusalLines const&) = delete;
    RefusalLines& operator=(RefusalLines const&) = delete;

    std::vector<std::string> const& Get() const { return Lines(); }
    void Clear() { Lines().clear(); }
    // True when a kept line holds the text.
    bool Said(char const* text) const
    {
        for (std::string const& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Keep(char const* line) { Lines().push_back(line); }

    RefusalSink previous;
};
