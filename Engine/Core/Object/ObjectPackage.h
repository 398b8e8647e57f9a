#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"

class GFile;
class LogBuffer;
class Object;

// One entry of a package's table of contents.
struct ObjectEntry
{
    std::uint32_t size;            // bytes of the object's data in the file
    std::uint32_t offset;          // position of the object's data in the file
    Object* instance;              // the live object, null while not loaded
    std::int32_t refCount;         // GetInstance calls that returned it (1 when created here)
    std::uint32_t external;        // nonzero: not stored in this package, never loaded
    std::uint32_t classNameIndex;  // into the name table
    std::uint32_t objectNameIndex; // into the name table

    ObjectEntry() : size(0), offset(0), instance(nullptr), refCount(0), external(0), classNameIndex(0), objectNameIndex(0) {}
    bool InThisPackage() const { return external == 0; }
};

// A file holding many factory-created objects, each under an object name and
// a class name, with a table of contents, so that single objects are created
// and loaded on demand (models ".iwmdl", map mesh packages ".miw").
//
// File layout (integers unsigned 32-bit little-endian):
//   name count, then per name: byte count (terminator included), the bytes;
//     name 0 is the package's own name (the file's base name)
//   entry count, then per entry: external flag, class name index, object
//     name index, and only when the flag is 0: size, offset
//   object data: each stored object's Object::Save bytes at its offset
//
// Reading refuses (with a log line) a file whose counts, name lengths, name
// indices, or object sizes and offsets do not fit it; such a package is
// empty, as for a missing file. Saving writes the whole package beside its
// target and moves it in place only when complete.
class ObjectPackage
{
public:
    explicit ObjectPackage(char const* fileName);
    ~ObjectPackage();
    ObjectPackage(ObjectPackage const&) = delete;
    ObjectPackage& operator=(ObjectPackage const&) = delete;

    // The entry's object, loaded on first use (as the class given, or the
    // stored class when className is null); each call that returns it counts
    // one reference. Null for an index outside the table, an external entry,
    // an unknown class, a package file that cannot be opened, or data the
    // object refuses.
    Object* GetInstance(int index, char const* className = nullptr);
    // The first entry whose object and class names equal the two names.
    Object* GetInstance(char const* className, char const* objectName, char const* classToCreate);
    String GetObjectName(int index) const;
    String GetClassName(int index) const;

    // A new object of the class, named objectName (replacing the object of
    // that name when it has the same class; null when it has another class)
    // or, without a name, the class name and the next number.
    Object* CreateObject(char const* className, char const* objectName);
    // Forgets the object (not deleted; the reference count is kept).
    void RemoveInstance(Object* object);
    // Removes the object's entry and deletes the object.
    void RemoveObject(Object* object);
    // Deletes the object; entries whose data is in the file only forget it,
    // the others are removed.
    void Delete(Object* object);
    void AddRefObject(Object*) {}
    void Dump(LogBuffer&) {}

    // Writes the package to fileName (or, when null, to the file it was read
    // from). Nothing happens (true) when it holds no changes or no entries.
    // False, with nothing replaced and the changes kept, when an object that
    // is not loaded cannot be loaded from the old file, or the file cannot be
    // written. After a save the package reads its objects from the new file.
    bool Save(char const* fileName = nullptr);

    String const& GetName() const { return m_names[0]; }
    String const& GetFileName() const { return m_fileName; }
    int GetInstanceNum() const { return m_entries.count; }
    ObjectEntry const& GetEntry(int index) const { return m_entries[index]; }
    std::int32_t GetNextNumber() const { return m_nextNumber; }
    bool IsModified() const { return m_modified; }
    void SetOwnsObjects(bool owns) { m_ownsObjects = owns; }
    bool OwnsObjects() const { return m_ownsObjects; }

    // Index of text in the name table, appended when absent.
    int AddName(String const& text);

private:
    bool ReadTables(GFile* file);
    bool WriteTables(GFile* file) const;
    void ComputeNextNumber();
    Object* LoadEntry(GFile* file, ObjectEntry const& entry, char const* className);

    DynamicArray<String> m_names;
    DynamicArray<ObjectEntry> m_entries;
    std::int32_t m_nextNumber;
    bool m_modified;
    bool m_ownsObjects;
    String m_fileName;
};
