#pragma once

#include <cstdint>
#include <functional>

class GFile;

// The save-game container. A save is one stream:
//   u16 magic 0x5E43 (bytes 0x43 0x5E)
//   u32 version, currently 3
//   the glass section
//   the sound section inside a SaveChunk tagged "AUDIOv01" (header only,
//     21 bytes, when there is no sound engine)
//   the physics, path-finding and entity sections
//   the portal states and the zone states
// all little-endian. Each section's content belongs to its owner; owners
// register a writer and a reader for their section. A section nobody
// registered writes and reads nothing. The sound section counts as present
// (a sound engine exists) when it is registered.
//
// Note: inside VyxSystem, whose members SaveGame and LoadGame share the
// name, this class is ::SaveGame.
class SaveGame
{
public:
    static constexpr std::uint16_t Magic = 0x5E43;
    static constexpr std::int32_t Version = 3;

    enum Section : int
    {
        Glasses,
        Audio,
        Physics,
        Pathfinding,
        Entities,
        PortalState,
        ZoneState,
        SectionCount,
    };

    using Writer = std::function<bool(GFile*)>;
    using Reader = std::function<bool(GFile*)>;

    // Registers (or replaces) the writer and reader of a section.
    void Register(Section section, Writer writer, Reader reader);
    void Unregister(Section section);
    bool IsRegistered(Section section) const;

    // The sound engine's extra steps around a save and before a load.
    std::function<void()> pauseSounds;  // before writing
    std::function<void()> resumeSounds; // after writing, also when it failed
    std::function<void()> loadReset;    // loading an empty sound chunk
    // Run before writing: drops entities marked for deletion.
    std::function<void()> deleteDelayedEntities;
    // Run after the entities were read, before the portal and zone states
    // (the script statement "SaveGame:AfterLoadEntities()").
    std::function<void()> afterLoadEntities;
    // Shown when a save of another version is loaded; by default the box
    // "Different save version! Crash possible!" captioned "Error".
    std::function<void(std::int32_t version)> versionWarning;

    // Writes the whole save; false at the first part that cannot be written
    // (what was written so far stays in the stream).
    bool Write(GFile* file);
    // Reads a save; false for a wrong magic (nothing read beyond its two
    // bytes) and at the first section whose reader fails (the sections read
    // before stay applied). A refused save is reported as a refusal naming
    // the file.
    bool Read(GFile* file);

    // Writes the save to a temporary file beside path and moves it over path
    // only when every section was written and the file closed cleanly; a
    // failed save leaves an earlier file at path untouched.
    bool WriteToFile(char const* path);
    // Opens path and reads the save from it.
    bool ReadFromFile(char const* path);

    // The section writer of an owner that cannot write its state yet. An
    // empty section is a true save only while the owner holds nothing it
    // would carry: with holdsState false this returns true; with it true it
    // shows the box "The game cannot be saved: <what> cannot be saved yet."
    // captioned "Save Game" and returns false, which fails the save.
    static bool StandInSection(char const* what, bool holdsState);

private:
    bool ReadBody(GFile* file);
    bool WriteSection(Section section, GFile* file);
    bool ReadSection(Section section, GFile* file);

    Writer m_writers[SectionCount];
    Reader m_readers[SectionCount];
};
