/*
 * Writes a particle effect as a Lua table, stores text on disk, and converts the numbers that go
 * with such effects. Write builds the whole text in memory and refuses slots that are not finite.
 * WriteReplacing asks MayReplace first, then fills a temporary file and renames it over the
 * target, so a failed write leaves the old file as it was.
 */
#include "Editor/EffectFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EffectFile
{
namespace
{
void AppendF(std::string& out, char const* format, double a)
{
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, a);
    if (n > 0)
        out.append(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

void AppendTriple(std::string& out, char const* key, float const (&v)[3])
{
    out += "            ";
    out += key;
    out += " = {";
    for (int i = 0; i < 3; ++i)
    {
        if (i)
            out += ',';
        AppendF(out, "%.2f", v[i]);
    }
    out += "},\n";
}

bool Finite(Slot const& s)
{
    bool ok = std::isfinite(s.scale) && std::isfinite(s.startTime);
    for (int i = 0; i < 3; ++i)
        ok = ok && std::isfinite(s.position[i]) && std::isfinite(s.rotation[i]);
    return ok;
}
} // namespace

std::string LuaString(std::string const& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes)
    {
        if (c == '\\' || c == '"')
        {
            out += '\\';
            out += char(c);
        }
        else if (c < 32 || c == 127)
        {
            char e[5];
            // Three digits are needed: a line feed before the digit 1 gives \0101, while \101
            // would be read as the letter e.
            std::snprintf(e, sizeof e, "\\%03u", unsigned(c));
            out += e;
        }
        else
            out += char(c);
    }
    out += '"';
    return out;
}

bool Write(std::vector<Slot> const& slots, bool fixedTransform, std::string& text)
{
    text.clear();
    // Checked before any output, because %.2f would print inf or nan, which Lua reads as names and
    // not numbers. On refusal text is left empty.
    for (Slot const& s : slots)
        if (!Finite(s))
            return false;
    std::string out = "ParticleFX =\n{\n    Emitters =\n    {";
    for (Slot const& s : slots)
    {
        out += "\n        {\n";
        out += "            File = " + LuaString(s.file) + ",\n";
        AppendF(out, "            Scale = %.2f,\n", s.scale);
        AppendTriple(out, "Position", s.position);
        AppendTriple(out, "Rotation", s.rotation);
        AppendF(out, "            StartTime = %.2f,\n", s.startTime);
        out += "        },\n";
    }
    out += "    },\n";
    out += fixedTransform ? "    FixedTransform = true\n}\n" : "    FixedTransform = false\n}\n";
    text = std::move(out);
    return true;
}

std::string CheckSaveName(std::string const& typed)
{
    size_t b = 0, e = typed.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (b < e && blank(typed[b]))
        ++b;
    while (e > b && blank(typed[e - 1]))
        --e;
    const std::string name = typed.substr(b, e - b);
    // An empty result is the refusal; names of one character get it too.
    if (name.size() < 2)
        return "";
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
        return "";
    return name;
}

bool MayReplace(std::string const& path)
{
    struct stat st;
    // lstat looks at a link itself, so a symbolic link is no regular file and is refused. A
    // missing file may be created.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
}

bool WriteReplacing(std::string const& path, std::string const& text)
{
    // A file that is there and may not be written stays as it is (renaming
    // over it would get round its mode).
    if (!MayReplace(path))
        return false;
    static std::atomic<unsigned> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", long(::getpid()), counter++);
    // The temporary file sits beside the target, as rename works only within one file system.
    const std::string temp = path + suffix;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // fsync comes before the rename so that the target name does not move to data still unwritten.
    // With ok tested last, both calls run even after a failure.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

int TileSize(int typed) { return typed <= 0 ? 1 : typed; }

float SpawnInterval(unsigned rate) { return rate == 0 ? INFINITY : 1.0f / float(rate); }

unsigned SpawnRate(float interval)
{
    // The negated test also catches NaN. The infinite interval that SpawnInterval gives for rate 0
    // comes back as 0.
    if (!(interval > 0))
        return 0;
    // The interval of a whole rate r is kept as the float nearest 1 / r,
    // whose inverse may lie a hair below r (1 / (1 / 30) gives 29.99998):
    // such a hair is not taken as a lost particle.
    const double rate = 1.0 / double(interval);
    if (!(rate < 4294967040.0))
        return 0;
    // For 30 the inverse is about 29.999998; the factor lifts it to 30.00003, which the cast cuts
    // to 30.
    return unsigned(rate * (1.0 + 1e-6));
}

float OneDecimal(double value)
{
    if (!std::isfinite(value))
        return 0.0f;
    // Cuts toward zero: 1.29 gives 1.2 and -1.29 gives -1.2.
    return float(std::trunc(value * 10.0) / 10.0);
}

void SliderPair(bool inverted, double left, double right, float& min, float& max)
{
    if (inverted)
    {
        // Negating swaps the ends: -5 to 10 becomes -10 to 5, so min stays the smaller.
        min = OneDecimal(-right);
        max = OneDecimal(-left);
    }
    else
    {
        min = OneDecimal(left);
        max = OneDecimal(right);
    }
}

unsigned AlphaByte(float alpha)
{
    // 0.5 gives 127.5, cut to 127. NaN fails the next test and gives 0.
    const float v = alpha * 255.0f;
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return unsigned(v);
}
} // namespace EffectFile
