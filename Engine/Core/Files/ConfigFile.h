#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Containers/HashMap.h"
#include "Core/Text/String.h"

// Small text files of sections and options (particle emitters, trails and
// decal effects, ragdoll and body descriptions):
//
//     [section]
//     key = value
//     // comment line
//
// Reading goes through GFileMan (so such files may come from packs) and
// lower-cases section names, keys and values; options before the first
// section header go to the section "<null>", which is also the one searched
// when no section name is given. Options are never removed: a key added
// twice has two options, lookups find the newer and saving writes both in
// insertion order. Writing goes straight to disk.
class ConfigFile
{
public:
    struct Section
    {
        String name;
        // key -> value, 16 buckets; the pairs array keeps insertion order.
        HashMapPtr<String, String, 16> options;
    };

    ConfigFile() = default;
    ~ConfigFile() = default;

    // 1 when the file could be opened, 0 otherwise; the options read are
    // added to what the object already holds. A line of 1024 characters or
    // more ends the reading (what was read before it is kept).
    int Load(String const& path);
    int Load(char const* path);
    // 1 when written, 0 when the file cannot be created or a write fails;
    // the file is written beside its target and moved in place complete.
    int Save(String const& path) const;
    int Save(char const* path) const;

    // The value's text, or null. Section (or "<null>" when null) and key are
    // lower-cased before the search; the first section of the name is used.
    // The pointer stays valid while the object lives and gets no new option
    // of that key.
    char const* GetString(char const* section, char const* key) const;
    // atoi of GetString, 0 when it is null.
    int GetInt(char const* section, char const* key) const;

    // Adds (key, value) to the section of exactly that name, appending the
    // section when there is none. Nothing is lower-cased here.
    void AddOption(char const* section, String const& key, String const& value);

    int GetSectionCount() const { return m_sections.count; }
    Section const& GetSection(int i) const { return m_sections[i]; }

private:
    DynamicArray<Section> m_sections;
};
