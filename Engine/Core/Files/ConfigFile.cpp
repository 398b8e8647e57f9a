/*
 * Parses section and option text into m_sections, answers lookups from it and writes it back out.
 * Load carries the current section name from line to line and hands each finished pair to
 * AddOption, which finds or appends the section. GetString searches the same array, and GetInt
 * converts its result. Save walks the array in order and replaces the target only after the whole
 * text has been written and closed.
 */
#include "Core/Files/ConfigFile.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Platform/Files/PlatformFiles.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char const* const NullSection = "<null>";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

String Range(char const* begin, char const* end)
{
    return String(std::string(begin, static_cast<std::size_t>(end - begin)).c_str());
}

} // namespace

int ConfigFile::Load(String const& path)
{
    return Load(path.AsChar());
}

int ConfigFile::Load(char const* path)
{
    GFile* f = path ? GFileMan.CreateFileReader(path, "rb") : nullptr;
    if (!f)
        return 0;

    String current(NullSection);
    char line[1025];
    while (f->GetS(line, 1024) != 0) {
        char const* p = line;
        while (IsBlank(*p))
            ++p;
        if (*p == '\0' || (p[0] == '/' && p[1] == '/'))
            continue;

        if (*p == '[') {
            char const* name = p + 1;
            char const* end = name;
            // A header with no closing bracket ends at the line end, and an empty one, [], keeps
            // the previous section current.
            while (*end && *end != ']' && *end != '\n' && *end != '\r')
                ++end;
            if (end != name)
                current = Range(name, end).LowerCase();
            continue;
        }

        // Only the first equals sign splits the line: a = b=c gives key a and value b=c.
        char const* eq = std::strchr(p, '=');
        if (!eq)
            continue;
        char const* keyEnd = eq;
        while (keyEnd > p && IsBlank(keyEnd[-1]))
            --keyEnd;
        char const* value = eq + 1;
        while (IsBlank(*value))
            ++value;
        char const* valueEnd = value + std::strlen(value);
        while (valueEnd > value && (IsBlank(valueEnd[-1]) || valueEnd[-1] == '\r' || valueEnd[-1] == '\n'))
            --valueEnd;
        if (keyEnd == p || valueEnd == value)
            continue;
        // AddOption stores text as given while GetString searches in lower case, so the folding
        // has to happen here for lookups to match.
        AddOption(current.AsChar(), Range(p, keyEnd).LowerCase(), Range(value, valueEnd).LowerCase());
    }
    GFileMan.Close(f);
    return 1;
}

int ConfigFile::Save(String const& path) const
{
    return Save(path.AsChar());
}

int ConfigFile::Save(char const* path) const
{
    if (!path || !*path)
        return 0;
    // Written under a temporary name beside the target, then moved over it,
    // so a failed write never leaves half a file in place of a good one.
    std::string const target = PlatformResolvePath(path);
    std::string temp = target + ".XXXXXX";
    int const fd = mkstemp(temp.data());
    if (fd < 0) {
        GFileManager::LogFileError("ERROR: cannot create %s\n", path);
        return 0;
    }
    // mkstemp creates the file for its owner alone, so the usual permissions are applied here: a
    // umask of 022 gives 0644. umask returns the old mask only while setting a new one, hence the
    // second call to restore it.
    mode_t const mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        PlatformDeleteFile(temp.c_str());
        return 0;
    }

    auto text = [](String const& s) { return s.count > 0 ? s.AsChar() : ""; };
    for (int i = 0; i < m_sections.count; ++i) {
        Section const& s = m_sections[i];
        std::fprintf(out, "[%s]\n", text(s.name));
        for (int j = 0; j < s.options.pairs.count; ++j)
            std::fprintf(out, "%s = %s\n", text(s.options.pairs[j].key), text(s.options.pairs[j].value));
        std::fputs("\n", out);
    }
    // The error flag is read before fclose ends the stream. fclose flushes buffered text and can
    // itself fail, so both results must be good before the target is replaced.
    bool const failed = std::ferror(out) != 0;
    bool const closed = std::fclose(out) == 0;
    if (failed || !closed || !PlatformReplaceFile(temp.c_str(), target.c_str())) {
        PlatformDeleteFile(temp.c_str());
        GFileManager::LogFileError("ERROR: writing %s failed\n", path);
        return 0;
    }
    return 1;
}

char const* ConfigFile::GetString(char const* section, char const* key) const
{
    if (!key)
        return nullptr;
    String const name = String(section ? section : NullSection).LowerCase();
    for (int i = 0; i < m_sections.count; ++i) {
        if (m_sections[i].name != name)
            continue;
        String const* value = m_sections[i].options.Find(String(key).LowerCase());
        return value ? value->AsChar() : nullptr;
    }
    return nullptr;
}

int ConfigFile::GetInt(char const* section, char const* key) const
{
    char const* s = GetString(section, key);
    if (!s)
        return 0;
    // atoi, without its undefined result for numbers beyond int.
    long const n = std::strtol(s, nullptr, 10);
    // Where long is wider than int, 3000000000 comes back as INT_MAX; text that does not start
    // with a number gives 0.
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return static_cast<int>(n);
}

void ConfigFile::AddOption(char const* section, String const& key, String const& value)
{
    String const name(section ? section : NullSection);
    Section* target = nullptr;
    for (int i = 0; i < m_sections.count && !target; ++i)
        if (m_sections[i].name == name)
            target = &m_sections[i];
    // Create may move the array, so target is taken from its result, and a Section address held
    // from before the call may be stale.
    if (!target) {
        target = m_sections.Create();
        target->name = name;
    }
    *target->options.Insert(key) = value;
}
