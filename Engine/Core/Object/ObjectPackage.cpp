/*
 * Keeps named objects in one file and builds each from its record when it is first asked for. The
 * constructor reads only the name and entry tables; GetInstance later opens the file again, makes
 * the object through the factory and lets it load itself from its offset. Names are only appended
 * once the tables are read, so the indices held by entries stay valid. Save lays the package out
 * twice, first into a counting stream to learn every size and offset, then into a temporary file
 * that takes the target's place. The base Object methods and the little-endian helpers come first.
 */
#include "Core/Object/ObjectPackage.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/Refusals.h"
#include "Core/Object/AbstractFactory.h"
#include "Core/Object/Object.h"
#include "Platform/Files/PlatformFiles.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The engine's object factory lives here, in the engine library.
template class AbstractFactory<Object, String>;

// ---------------------------------------------------------------- Object

Object::Object() : m_package(nullptr) {}

Object::Object(char const* name) : m_name(name), m_package(nullptr) {}

// The copy points to the same package, but no entry there refers to it, so RemoveFromPackage on
// the copy finds nothing to forget.
Object::Object(Object const& other) : m_name(other.m_name), m_package(other.m_package) {}

Object& Object::operator=(Object const& other)
{
    m_name = other.m_name;
    m_package = other.m_package;
    return *this;
}

// Does not tell the package. Code that deletes an object itself calls RemoveFromPackage first, or
// the entry keeps a pointer to freed memory.
Object::~Object() = default;

// CreateObject stores this text as the entry's class name, and LoadEntry later hands it to the
// factory, so a derived class returns exactly its registered name.
char const* Object::GetClassNameA() const
{
    return "Object";
}

void Object::RemoveFromPackage()
{
    if (m_package)
        m_package->RemoveInstance(this);
}

namespace {

bool ReadU32(GFile* f, std::uint32_t& v)
{
    std::uint8_t b[4];
    if (f->Read(b, 4) != 4)
        return false;
    // Assembled byte by byte, so the result does not depend on the host's byte order: 39 00 00 00
    // gives 0x39, which is 57.
    v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool WriteU32(GFile* f, std::uint32_t v)
{
    std::uint8_t const b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    return f->Write(b, 4) > 0;
}

// Bytes between the position and the end of the file.
std::int64_t Remaining(GFile* f)
{
    std::int64_t const size = f->GetSize();
    std::int64_t const pos = f->Tell();
    return size > pos ? size - pos : 0;
}

// Reads a stored text of n bytes (terminator included) into s; the text is
// kept terminated whatever the file held.
bool ReadText(GFile* f, std::int32_t n, String& s)
{
    // A count of zero or less has no bytes behind it; s keeps what it held and the read counts as
    // a success.
    if (n <= 0)
        return true;
    // Checked before the buffer is made, so a damaged count cannot ask for more memory than the
    // file has bytes left.
    if (n > Remaining(f))
        return false;
    s.Clear(n);
    if (f->Read(s.data, n) != n)
        return false;
    s.data[n - 1] = '\0';
    s.count = n;
    return true;
}

bool WriteText(GFile* f, String const& s)
{
    if (!WriteU32(f, static_cast<std::uint32_t>(s.count)))
        return false;
    // An empty text is its count alone; a write of no bytes would not return more than 0 and would
    // look like a failure.
    return s.count <= 0 || f->Write(s.data, s.count) > 0;
}

// A unique file beside target, with the mode a newly created file gets.
std::string MakeTempBeside(std::string const& target)
{
    // mkstemp replaces the six X characters in place, so temp holds the real file name afterwards.
    std::string temp = target + ".XXXXXX";
    int const fd = mkstemp(temp.data());
    if (fd < 0)
        return {};
    // The mask can only be read by setting it, so it is put back at once. mkstemp creates the file
    // with mode 0600; with a mask of 022 the fchmod makes it 0644.
    mode_t const mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return temp;
}

} // namespace

bool Object::Load(GFile* file)
{
    if (!file)
        return false;
    std::uint32_t n;
    if (!ReadU32(file, n))
        return false;
    std::int32_t const count = static_cast<std::int32_t>(n);
    if (count < 1)
        return true;
    // Read into a local text first, so a record that is cut short leaves the object's present name
    // alone.
    String name;
    if (!ReadText(file, count, name))
        return false;
    m_name = name;
    return true;
}

bool Object::Save(GFile* file)
{
    return file && WriteText(file, m_name);
}

// ---------------------------------------------------------------- ObjectPackage

ObjectPackage::ObjectPackage(char const* fileName)
    : m_nextNumber(0), m_modified(false), m_ownsObjects(false), m_fileName(fileName)
{
    GFile* f = (fileName && *fileName) ? GFileMan.CreateFileReader(fileName, "rb") : nullptr;
    bool loaded = false;
    if (f) {
        loaded = ReadTables(f);
        GFileMan.Close(f);
        if (!loaded) {
            GFileManager::LogFileError("ERROR: object package %s is damaged and was not read\n", fileName);
            // ReadTables may stop halfway; both tables are emptied so that no entry is left with
            // an index that has no name.
            m_names.Clear();
            m_entries.Clear();
        }
    }
    if (loaded) {
        if (m_names.count == 0)
            m_names.Add(String());
        // The stored name 0 gives way to the present file's base name, so a file that was renamed
        // on disk reports its new name.
        m_names[0] = String::BaseName(m_fileName);
    } else {
        m_names.Add(m_fileName);
    }
    ComputeNextNumber();
}

// Deletes the live objects only after SetOwnsObjects(true); otherwise they live on. Each pointer
// is cleared before its object is deleted, so a RemoveInstance call made from the object's
// destructor finds no entry.
ObjectPackage::~ObjectPackage()
{
    if (m_ownsObjects) {
        for (int i = 0; i < m_entries.count; ++i) {
            ObjectEntry& e = m_entries[i];
            if (!e.InThisPackage() || !e.instance)
                continue;
            Object* o = e.instance;
            // The same object never goes away twice.
            for (int j = i; j < m_entries.count; ++j)
                if (m_entries[j].instance == o)
                    m_entries[j].instance = nullptr;
            delete o;
        }
    }
}

bool ObjectPackage::ReadTables(GFile* f)
{
    std::uint32_t nameCount;
    // Each name takes at least its 4-byte count, so more names than a quarter of the remaining
    // bytes cannot be real. This bounds the Resize below. Entries are bounded the same way with 12
    // bytes, the size of an external one.
    if (!ReadU32(f, nameCount) || nameCount > Remaining(f) / 4)
        return false;
    m_names.Resize(static_cast<int>(nameCount));
    for (std::uint32_t i = 0; i < nameCount; ++i) {
        std::uint32_t n;
        if (!ReadU32(f, n) || !ReadText(f, static_cast<std::int32_t>(n), m_names[static_cast<int>(i)]))
            return false;
    }

    std::uint32_t entryCount;
    if (!ReadU32(f, entryCount) || entryCount > Remaining(f) / 12)
        return false;
    std::uint64_t const fileSize = static_cast<std::uint64_t>(f->GetSize());
    m_entries.Clear(static_cast<int>(entryCount));
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        ObjectEntry e;
        if (!ReadU32(f, e.external) || !ReadU32(f, e.classNameIndex) || !ReadU32(f, e.objectNameIndex))
            return false;
        // The other methods use these indices without a check, so a bad one is refused here.
        if (e.classNameIndex >= nameCount || e.objectNameIndex >= nameCount)
            return false;
        if (e.external == 0) {
            if (!ReadU32(f, e.size) || !ReadU32(f, e.offset))
                return false;
            // Offset is tested first, so the subtraction cannot wrap; adding offset and size in 32
            // bits could. In a file of 100 bytes, offset 90 allows a size of up to 10.
            if (e.offset > fileSize || e.size > fileSize - e.offset)
                return false;
        }
        m_entries.Add(e);
    }
    return true;
}

// The byte count depends on the names and the external flags, not on the values of size and
// offset. Save relies on this when it measures the tables before the offsets are known.
bool ObjectPackage::WriteTables(GFile* f) const
{
    if (!WriteU32(f, static_cast<std::uint32_t>(m_names.count)))
        return false;
    for (int i = 0; i < m_names.count; ++i)
        if (!WriteText(f, m_names[i]))
            return false;
    if (!WriteU32(f, static_cast<std::uint32_t>(m_entries.count)))
        return false;
    for (int i = 0; i < m_entries.count; ++i) {
        ObjectEntry const& e = m_entries[i];
        if (!WriteU32(f, e.external) || !WriteU32(f, e.classNameIndex) || !WriteU32(f, e.objectNameIndex))
            return false;
        if (e.external == 0 && (!WriteU32(f, e.size) || !WriteU32(f, e.offset)))
            return false;
    }
    return true;
}

// Finds the number for the next unnamed object: one more than the largest number that follows an
// entry's own class name, over all classes together. With Zone3, Zone7 and Mesh2 it is 8. ZoneA
// counts as 0, and without any such name the result is 1.
void ObjectPackage::ComputeNextNumber()
{
    bool any = false;
    long long largest = 0;
    for (int i = 0; i < m_entries.count; ++i) {
        String const& object = m_names[static_cast<int>(m_entries[i].objectNameIndex)];
        String const& cls = m_names[static_cast<int>(m_entries[i].classNameIndex)];
        if (cls.count <= 0 || object.Len() <= cls.Len() || !object.IsPrefix(cls))
            continue;
        // atoi semantics (0 without digits), kept inside 32 bits.
        long long n = std::strtoll(object.AsChar() + cls.Len(), nullptr, 10);
        if (n > std::numeric_limits<std::int32_t>::max())
            n = std::numeric_limits<std::int32_t>::max();
        if (n < std::numeric_limits<std::int32_t>::min())
            n = std::numeric_limits<std::int32_t>::min();
        if (!any || n > largest)
            largest = n;
        any = true;
    }
    // Added in 64 bits, so the largest 32-bit value does not wrap before it is clamped.
    long long next = any ? largest + 1 : 1;
    if (next > std::numeric_limits<std::int32_t>::max())
        next = std::numeric_limits<std::int32_t>::max();
    m_nextNumber = static_cast<std::int32_t>(next);
}

int ObjectPackage::AddName(String const& text)
{
    for (int i = 0; i < m_names.count; ++i)
        if (m_names[i] == text)
            return i;
    return m_names.Add(text);
}

String ObjectPackage::GetObjectName(int index) const
{
    if (index < 0 || index >= m_entries.count)
        return String();
    return m_names[static_cast<int>(m_entries[index].objectNameIndex)];
}

String ObjectPackage::GetClassName(int index) const
{
    if (index < 0 || index >= m_entries.count)
        return String();
    return m_names[static_cast<int>(m_entries[index].classNameIndex)];
}

// Returns a new object that belongs to the caller, with neither its package nor its entry set:
// GetInstance links it, while Save uses it only for a while and deletes it.
Object* ObjectPackage::LoadEntry(GFile* file, ObjectEntry const& entry, char const* className)
{
    Object* o = ObjectFactory::GetInstance().Create(String(className));
    if (!o) {
        GFileManager::LogFileError("ERROR: object package %s: unknown class %s\n", m_fileName.AsChar(), className);
        return nullptr;
    }
    // Kept in 64 bits, as offset plus size may pass 4 GB. An object may read less than its record
    // but not beyond it.
    std::uint64_t const end = static_cast<std::uint64_t>(entry.offset) + entry.size;
    // A record reader's own refusal names the package; otherwise one line
    // here says which object failed.
    RefusalScope const scope(m_fileName.AsChar());
    unsigned const before = RefusalCount();
    if (file->Seek(entry.offset, 0) != 0 || !o->Load(file) || static_cast<std::uint64_t>(file->Tell()) > end) {
        delete o;
        if (RefusalCount() == before)
            GFileManager::LogFileError("ERROR: object package %s: an object of class %s could not be read\n",
                                       m_fileName.AsChar(), className);
        return nullptr;
    }
    return o;
}

Object* ObjectPackage::GetInstance(int index, char const* className)
{
    if (index < 0 || index >= m_entries.count)
        return nullptr;
    // A live object is returned as it is; className matters only when the object has to be
    // created.
    if (Object* o = m_entries[index].instance) {
        ++m_entries[index].refCount;
        return o;
    }
    if (!m_entries[index].InThisPackage())
        return nullptr;
    String const cls = className ? String(className) : m_names[static_cast<int>(m_entries[index].classNameIndex)];
    GFile* f = GFileMan.CreateFileReader(m_fileName.AsChar(), "rb");
    if (!f)
        return nullptr;
    // A copy, and the entry is looked up again after the load, so neither use depends on a
    // reference that a growing table would leave dangling.
    ObjectEntry const entry = m_entries[index];
    Object* o = LoadEntry(f, entry, cls.AsChar());
    GFileMan.Close(f);
    if (!o)
        return nullptr;
    o->SetPackage(this);
    ObjectEntry& e = m_entries[index];
    e.instance = o;
    ++e.refCount;
    return o;
}

Object* ObjectPackage::GetInstance(char const* className, char const* objectName, char const* classToCreate)
{
    if (!className || !objectName)
        return nullptr;
    String const cls(className);
    String const obj(objectName);
    // The search ends at the first match, even if GetInstance then returns null for it.
    for (int i = 0; i < m_entries.count; ++i) {
        ObjectEntry const& e = m_entries[i];
        if (m_names[static_cast<int>(e.objectNameIndex)] == obj && m_names[static_cast<int>(e.classNameIndex)] == cls)
            return GetInstance(i, classToCreate);
    }
    return nullptr;
}

Object* ObjectPackage::CreateObject(char const* className, char const* objectName)
{
    if (!className)
        return nullptr;
    String const cls(className);
    Object* o = ObjectFactory::GetInstance().Create(cls);
    if (!o)
        return nullptr;
    o->SetPackage(this);

    if (objectName) {
        String const name(objectName);
        o->SetName(name);
        for (int i = 0; i < m_entries.count; ++i) {
            ObjectEntry& e = m_entries[i];
            if (!e.InThisPackage() || m_names[static_cast<int>(e.objectNameIndex)] != name)
                continue;
            // Object names are unique among the package's own entries whatever the class, so the
            // new object is dropped and the old one stays.
            if (m_names[static_cast<int>(e.classNameIndex)] != cls) {
                delete o;
                return nullptr;
            }
            // The previous object is destroyed here, so pointers to it end with this call. The
            // entry keeps its place and reference count; size and offset become 0 because the
            // record in the file no longer describes it.
            delete e.instance;
            e.instance = o;
            e.size = 0;
            e.offset = 0;
            m_modified = true;
            return o;
        }
    } else {
        // For class Zone and number 8 the name is Zone8, and the next unnamed object of whatever
        // class gets 9.
        o->SetName(String::Sprintf("%s%d", className, m_nextNumber));
        ++m_nextNumber;
    }

    ObjectEntry e;
    e.instance = o;
    e.refCount = 1;
    e.objectNameIndex = static_cast<std::uint32_t>(AddName(o->GetName()));
    e.classNameIndex = static_cast<std::uint32_t>(AddName(String(o->GetClassNameA())));
    m_entries.Add(e);
    m_modified = true;
    return o;
}

// Size and offset stay, so a later GetInstance can load a stored object again as a new one.
void ObjectPackage::RemoveInstance(Object* object)
{
    for (int i = 0; i < m_entries.count; ++i) {
        ObjectEntry& e = m_entries[i];
        if (e.InThisPackage() && e.instance == object) {
            e.instance = nullptr;
            return;
        }
    }
}

void ObjectPackage::RemoveObject(Object* object)
{
    if (!object)
        return;
    for (int i = 0; i < m_entries.count; ++i) {
        ObjectEntry const& e = m_entries[i];
        if (e.InThisPackage() && e.instance == object) {
            m_entries.Remove(i);
            m_modified = true;
            break;
        }
    }
    // Runs even when no entry held the object.
    delete object;
}

void ObjectPackage::Delete(Object* object)
{
    if (!object)
        return;
    for (int i = 0; i < m_entries.count; ++i) {
        ObjectEntry& e = m_entries[i];
        if (!e.InThisPackage() || e.instance != object)
            continue;
        // The tables come before the object data, so a stored record has a nonzero offset; 0 marks
        // an object that exists only in memory.
        if (e.offset != 0) {
            e.instance = nullptr;
        } else {
            m_entries.Remove(i);
            // Another entry may now be in slot i, so the same index is looked at again.
            --i;
        }
    }
    delete object;
}

bool ObjectPackage::Save(char const* fileName)
{
    if (!m_modified || m_entries.count == 0)
        return true;

    String const target = fileName ? String(fileName) : m_fileName;
    if (target.Len() == 0)
        return false;
    String const oldName0 = m_names[0];
    // Set before anything is measured, since the length of this name is part of the table size and
    // shifts every offset.
    m_names[0] = String::BaseName(target);

    int const n = m_entries.count;
    std::vector<Object*> objects(static_cast<std::size_t>(n), nullptr);
    std::vector<Object*> temporaries;
    // Offsets and sizes are overwritten during the layout; this copy brings back the ones that fit
    // the old file if the save fails.
    DynamicArray<ObjectEntry> const oldEntries = m_entries;
    bool ok = true;
    GFile* old = nullptr;
    bool oldTried = false;

    auto fail = [&](char const* why) {
        GFileManager::LogFileError("ERROR: object package %s not saved: %s\n", target.AsChar(), why);
        ok = false;
    };

    // Header size first, then every object's size in the counting stream.
    FileSizeObject counter;
    WriteTables(&counter);
    // Names of 6, 5 and 6 bytes and one stored entry take 4 + 10 + 9 + 10 + 4 + 20 = 57 bytes, so
    // the first object starts at 57. If it takes 30 bytes, the next starts at 87.
    std::uint64_t running = static_cast<std::uint64_t>(counter.GetSize());
    for (int i = 0; i < n && ok; ++i) {
        ObjectEntry& e = m_entries[i];
        if (!e.InThisPackage())
            continue;
        Object* o = e.instance;
        // An object that is not loaded is read from the old file through the entry's old offset,
        // so this comes before the entry is changed. The file is opened at most once.
        if (!o) {
            if (!oldTried) {
                old = GFileMan.CreateFileReader(m_fileName.AsChar(), "rb");
                oldTried = true;
            }
            if (!old || e.size == 0) {
                fail("an object that is not loaded cannot be read from the old file");
                break;
            }
            o = LoadEntry(old, e, m_names[static_cast<int>(e.classNameIndex)].AsChar());
            if (!o) {
                fail("an object that is not loaded could not be read");
                break;
            }
            temporaries.push_back(o);
        }
        // The name is part of the object's stored bytes, so it is set before the size is counted.
        o->SetName(m_names[static_cast<int>(e.objectNameIndex)]);
        counter.Reset();
        if (!o->Save(&counter)) {
            fail("an object could not be written");
            break;
        }
        objects[static_cast<std::size_t>(i)] = o;
        e.offset = static_cast<std::uint32_t>(running);
        e.size = static_cast<std::uint32_t>(counter.GetSize());
        running += e.size;
        // Offsets and sizes are stored in 32 bits. The failure ends the loop, and the old entries
        // are put back below.
        if (running > 0xFFFFFFFFu)
            fail("the package would exceed 4 GB");
    }
    if (old)
        GFileMan.Close(old);

    // Write everything under a temporary name and move it over the target.
    std::string const resolved = ok ? PlatformResolvePath(target.AsChar()) : std::string();
    std::string const temp = ok ? MakeTempBeside(resolved) : std::string();
    if (ok && temp.empty())
        fail("the file cannot be created");
    if (ok) {
        GFile* out = GFileMan.CreateFileWriter(temp.c_str(), "wb");
        if (!out) {
            fail("the file cannot be created");
        } else {
            bool written = WriteTables(out);
            for (int i = 0; i < n && written; ++i) {
                if (!objects[static_cast<std::size_t>(i)])
                    continue;
                ObjectEntry const& e = m_entries[i];
                // The position must land exactly where the counting pass put it; an object that
                // writes a different number of bytes the second time would shift all that follow.
                written = objects[static_cast<std::size_t>(i)]->Save(out) &&
                          static_cast<std::uint64_t>(out->Tell()) == static_cast<std::uint64_t>(e.offset) + e.size;
            }
            // Closed before the file is moved, and its result counts, since buffered data may fail
            // to reach the disk only now.
            bool const closed = GFileMan.Close(out);
            if (!written || !closed)
                fail("writing failed");
            else if (!PlatformReplaceFile(temp.c_str(), resolved.c_str()))
                fail("the file cannot be replaced");
        }
        if (!ok)
            PlatformDeleteFile(temp.c_str());
    }

    // No entry was pointed at these objects, so they can go whether or not the save worked; a
    // later GetInstance loads them afresh.
    for (Object* o : temporaries)
        delete o;
    if (!ok) {
        m_entries = oldEntries;
        m_names[0] = oldName0;
        return false;
    }
    // The new offsets hold only for the file just written, so later loads must read from it.
    m_fileName = target;
    m_modified = false;
    return true;
}
