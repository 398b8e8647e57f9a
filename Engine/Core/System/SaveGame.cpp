/*
 * Writes and reads a save as one fixed sequence of sections, each handled by callbacks that its
 * owner registers. Write and ReadBody must keep the same order, and each reader must consume
 * exactly what its writer produced, because only the sound section is wrapped in a chunk with a
 * size. Optional hooks run around and between the sections. The path versions add the file
 * handling, with a temporary file and a rename on the writing side.
 */
#include "Core/System/SaveGame.h"

#include "Core/Files/GFile.h"
#include "Core/System/Refusals.h"
#include "Core/System/SaveChunk.h"
#include "Platform/Window/MessageBox.h"

#include <cstdio>
#include <string>

#include <unistd.h>

void SaveGame::Register(Section section, Writer writer, Reader reader)
{
    if (section < 0 || section >= SectionCount)
        return;
    // Either callback may be null; that direction then succeeds without touching the stream.
    m_writers[section] = std::move(writer);
    m_readers[section] = std::move(reader);
}

void SaveGame::Unregister(Section section) { Register(section, nullptr, nullptr); }

bool SaveGame::IsRegistered(Section section) const
{
    // One callback is enough to count as registered. For Audio this decides whether sounds are
    // paused and whether the sound chunk is read or skipped.
    return section >= 0 && section < SectionCount && (m_writers[section] || m_readers[section]);
}

bool SaveGame::StandInSection(char const* what, bool holdsState)
{
    if (!holdsState)
        return true;
    const std::string text = std::string("The game cannot be saved: ") + (what ? what : "a part of it") +
                             " cannot be saved yet.";
    ShowMessageBox(text.c_str(), "Save Game", MessageBoxOk | MessageBoxIconError);
    return false;
}

bool SaveGame::WriteSection(Section section, GFile* file)
{
    return !m_writers[section] || m_writers[section](file);
}

bool SaveGame::ReadSection(Section section, GFile* file)
{
    return !m_readers[section] || m_readers[section](file);
}

bool SaveGame::Write(GFile* file)
{
    if (!file)
        return false;
    if (deleteDelayedEntities)
        deleteDelayedEntities();
    // Asked once, so that pausing, writing and resuming all follow the same answer.
    bool const sound = IsRegistered(Audio);
    if (sound && pauseSounds)
        pauseSounds();

    // A lambda, so that an early return on failure leaves only the body and resumeSounds still
    // runs.
    auto body = [&]() -> bool {
        std::uint8_t header[6] = {std::uint8_t(Magic & 0xFF), std::uint8_t(Magic >> 8), std::uint8_t(Version), 0, 0,
                                  0};
        if (file->Write(header, 2) <= 0 || file->Write(header + 2, 4) <= 0)
            return false;
        if (!WriteSection(Glasses, file))
            return false;
        SaveChunk chunk;
        // The chunk is written even without a sound section, because ReadBody expects its header
        // at this place.
        if (!chunk.Begin(file, "AUDIOv01"))
            return false;
        if (sound && !WriteSection(Audio, file))
            return false;
        if (!chunk.End(file))
            return false;
        for (Section s : {Physics, Pathfinding, Entities, PortalState, ZoneState})
            if (!WriteSection(s, file))
                return false;
        return true;
    };
    bool ok = body();
    if (sound && resumeSounds)
        resumeSounds();
    return ok;
}

bool SaveGame::Read(GFile* file)
{
    if (!file)
        return false;
    // A refusal inside names the save; a save refused without a reason
    // given below (its header, a section that only failed) gets one line.
    char const* name = file->GetName()[0] ? file->GetName() : nullptr;
    const RefusalScope scope(name);
    // A section reader that reports its own refusal raises the count, and the general line below
    // is then left out.
    const unsigned before = RefusalCount();
    if (ReadBody(file))
        return true;
    if (RefusalCount() == before)
        ReportRefusal("ERROR: save game %s refused: it is damaged or not a save game", name ? name : "(in memory)");
    return false;
}

bool SaveGame::ReadBody(GFile* file)
{
    std::uint8_t magic[2];
    // The low byte comes first: 0x43 | 0x5E << 8 is 0x5E43.
    if (file->Read(magic, 2) != 2 || std::uint16_t(magic[0] | magic[1] << 8) != Magic)
        return false;
    std::uint8_t v[4];
    if (file->Read(v, 4) != 4)
        return false;
    std::int32_t version = std::int32_t(std::uint32_t(v[0]) | std::uint32_t(v[1]) << 8 | std::uint32_t(v[2]) << 16 |
                                        std::uint32_t(v[3]) << 24);
    // Another version only brings a warning; the load goes on with the same layout.
    if (version != Version)
    {
        if (versionWarning)
            versionWarning(version);
        else
            ShowMessageBox("Different save version! Crash possible!", "Error", MessageBoxOk | MessageBoxTopmost);
    }

    if (!ReadSection(Glasses, file))
        return false;

    // The sound chunk's tag is not compared.
    SaveChunk chunk;
    if (!chunk.Open(file))
        return false;
    if (!IsRegistered(Audio))
    {
        // The stored size lets a program without sound pass over sound data it cannot read.
        if (!chunk.Skip(file))
            return false;
    }
    else if (chunk.IsEmpty())
    {
        if (loadReset)
            loadReset();
    }
    else if (!ReadSection(Audio, file))
        return false;

    for (Section s : {Physics, Pathfinding, Entities})
        if (!ReadSection(s, file))
            return false;
    if (afterLoadEntities)
        afterLoadEntities();
    for (Section s : {PortalState, ZoneState})
        if (!ReadSection(s, file))
            return false;
    return true;
}

bool SaveGame::WriteToFile(char const* path)
{
    if (!path || !*path)
        return false;
    // The temporary file lies in the target's directory because rename cannot move a file between
    // file systems.
    std::string temp = std::string(path) + ".tmp-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp has already created the file under a unique name; its descriptor is not needed, as
    // GFile opens the file by name.
    close(fd);
    GFile file;
    bool ok = file.Open(temp.c_str(), "wb");
    ok = ok && Write(&file);
    // Close reports data that could not be written.
    ok = file.Close() && ok;
    if (ok && std::rename(temp.c_str(), path) == 0)
        return true;
    // Reached after a failed write, close or rename, so no partial temporary file is left behind.
    std::remove(temp.c_str());
    return false;
}

bool SaveGame::ReadFromFile(char const* path)
{
    GFile file;
    // A file that cannot be opened returns false without a refusal line, since those come from
    // Read.
    if (!path || !file.Open(path, "rb"))
        return false;
    bool ok = Read(&file);
    file.Close();
    return ok;
}
