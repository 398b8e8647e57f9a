/*
 * Tests the package file format and the life of the objects in it, using Crate and Barrel as
 * stored classes created through the object factory. Most tests write a package with MakeCrates,
 * open it again by path, and then load, change, save or damage it. Opening reads just the tables;
 * an object is built from its stored bytes when GetInstance first asks for it. Expected files are
 * put together byte by byte with U32 and Text, independently of the package code. The fixture
 * gives a test its own folder and compares the count of live crates before and after, so ownership
 * mistakes show up in any test.
 */
#include <gtest/gtest.h>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GZipPack.h"
#include "Core/Object/AbstractFactory.h"
#include "Core/Object/Object.h"
#include "Core/Object/ObjectPackage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A stored object with a payload after the base data: a 32-bit length and
// that many bytes.
class Crate : public Object
{
public:
    // Counts live crates, barrels included because they run the Crate constructor. TearDown
    // compares it with the value at the start.
    static int alive;
    Crate() { ++alive; }
    ~Crate() override { --alive; }
    char const* GetClassNameA() const override { return "Crate"; }
    // Reads in the order Save writes: base data, length, bytes. A false return makes the package
    // give null for the object.
    bool Load(GFile* f) override
    {
        if (!Object::Load(f))
            return false;
        std::uint32_t n = 0;
        // The limit is checked before the resize, so a damaged length cannot cause a huge
        // allocation.
        if (f->Read(&n, 4) != 4 || n > 1000)
            return false;
        payload.resize(n);
        return n == 0 || f->Read(payload.data(), static_cast<int>(n)) == static_cast<int>(n);
    }
    // An empty payload skips the write, because success is recognised by a result above 0.
    bool Save(GFile* f) override
    {
        std::uint32_t const n = static_cast<std::uint32_t>(payload.size());
        return Object::Save(f) && f->Write(&n, 4) > 0 && (n == 0 || f->Write(payload.data(), static_cast<int>(n)) > 0);
    }
    std::string payload;
};
int Crate::alive = 0;

// Stores its data exactly as Crate does, so it can be loaded from the data of a stored Crate.
class Barrel : public Crate
{
public:
    char const* GetClassNameA() const override { return "Barrel"; }
};

// These globals register the creators before the tests run. The string is the class name that
// CreateObject receives and that package files store; the cast gives the lambda the base pointer
// as its return type.
FactoryRegistration gCrate("Crate", [] { return static_cast<Object*>(new Crate); });
FactoryRegistration gBarrel("Barrel", [] { return static_cast<Object*>(new Barrel); });

std::string ReadAll(fs::path const& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// opened right after. An existing file is replaced.
void WriteAll(fs::path const& p, std::string const& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Lowest byte first on any host: 300 becomes 2C 01 00 00.
std::string U32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The stored length counts the closing zero byte: "A" gives 2, then 'A' and 0, six bytes in all.
std::string Text(char const* t)
{
    std::string const body = std::string(t) + '\0';
    return U32(static_cast<std::uint32_t>(body.size())) + body;
}

class ObjectPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and tmpl
        // holds the real folder name afterwards.
        std::string tmpl = (fs::temp_directory_path() / "objpkg-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_aliveAtStart = Crate::alive;
    }
    // Packages local to a test body are already destroyed here, so the objects they own must be
    // gone. A count that is too high means a leak, one that is too low a double delete.
    void TearDown() override
    {
        fs::remove_all(m_dir);
        GFileManager::SetQuiet(false);
        EXPECT_EQ(Crate::alive, m_aliveAtStart) << "objects leaked or deleted twice";
    }
    std::string Path(char const* name) const { return (m_dir / name).string(); }

    // The package of two crates A (no payload, 10 data bytes) and B (10
    // payload bytes, 20 data bytes), written through the package itself.
    std::string MakeCrates(char const* name)
    {
        std::string const path = Path(name);
        ObjectPackage pkg(path.c_str());
        EXPECT_NE(pkg.CreateObject("Crate", "A"), nullptr);
        auto* b = static_cast<Crate*>(pkg.CreateObject("Crate", "B"));
        EXPECT_NE(b, nullptr);
        b->payload = "0123456789";
        // Makes the package delete both crates when it goes out of scope on return. Without it the
        // count in TearDown would be two too high.
        pkg.SetOwnsObjects(true);
        EXPECT_TRUE(pkg.Save());
        return path;
    }

    fs::path m_dir;
    int m_aliveAtStart = 0;
};

TEST_F(ObjectPackageTest, SavedFileHasTheDocumentedLayout)
{
    // The name table begins with the package name and holds "Crate" once, though both objects use
    // it. An entry is an external flag, class name index, object name index, size and offset. The
    // second one reads 0, 2, 3, 20, 88, where 88 is the header's 78 bytes plus the 10 bytes of A.
    std::string const path = MakeCrates("Pkg");
    // Header: 4 + (4 + 4) + (4 + 2) + (4 + 6) + (4 + 2) + 4 + 2 * 20 = 78 bytes.
    std::string const header = U32(4) + Text("Pkg") + Text("A") + Text("Crate") + Text("B") + U32(2) +
                               U32(0) + U32(2) + U32(1) + U32(10) + U32(78) + //
                               U32(0) + U32(2) + U32(3) + U32(20) + U32(88);
    // An object's data starts with its own name, then the payload: 6 + 4 = 10 bytes for A and 6 +
    // 4 + 10 = 20 for B.
    std::string const data = Text("A") + U32(0) + Text("B") + U32(10) + "0123456789";
    EXPECT_EQ(ReadAll(path), header + data);
}

TEST_F(ObjectPackageTest, HeaderSizeAndOffsetsForSingleLetterNames)
{
    // Names Pkg, A, C, B: a header of 74 bytes, objects at 74 and 84.
    class C : public Crate
    {
    public:
        char const* GetClassNameA() const override { return "C"; }
    };
    // The factory is shared by the whole process and nothing here takes the registration back, so
    // the creator must not capture anything local.
    ObjectFactory::GetInstance().RegisterCreateFn(String("C"), [] { return static_cast<Object*>(new C); });
    std::string const path = Path("Pkg");
    {
        ObjectPackage pkg(path.c_str());
        pkg.CreateObject("C", "A");
        static_cast<Crate*>(pkg.CreateObject("C", "B"))->payload = "0123456789";
        pkg.SetOwnsObjects(true);
        ASSERT_TRUE(pkg.Save());
        // Save fills in the sizes and offsets of the open package too, so they can be read without
        // opening the file again.
        EXPECT_EQ(pkg.GetEntry(0).offset, 74u);
        EXPECT_EQ(pkg.GetEntry(0).size, 10u);
        EXPECT_EQ(pkg.GetEntry(1).offset, 84u);
        EXPECT_EQ(pkg.GetEntry(1).size, 20u);
    }
    // 74 header bytes + 10 for A + 20 for B.
    EXPECT_EQ(fs::file_size(path), 104u);
}

TEST_F(ObjectPackageTest, ObjectsLoadLazilyOnceAndAreCounted)
{
    std::string const path = MakeCrates("crates.iwmdl");
    ObjectPackage pkg(path.c_str());
    pkg.SetOwnsObjects(true);
    EXPECT_EQ(pkg.GetName(), String("crates.iwmdl"));
    ASSERT_EQ(pkg.GetInstanceNum(), 2);
    // The table is known after opening, but no object has been built yet.
    EXPECT_EQ(pkg.GetEntry(1).instance, nullptr);
    EXPECT_EQ(pkg.GetObjectName(1), String("B"));

    // The first request builds the object and counts one reference. A second request returns the
    // same pointer and raises the count to 2, while the entry of A stays unloaded.
    auto* b = static_cast<Crate*>(pkg.GetInstance("Crate", "B", nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->payload, "0123456789");
    EXPECT_EQ(b->GetName(), String("B"));
    EXPECT_EQ(b->GetPackage(), &pkg);
    EXPECT_EQ(pkg.GetEntry(1).refCount, 1);
    EXPECT_EQ(pkg.GetInstance("Crate", "B", nullptr), b);
    EXPECT_EQ(pkg.GetEntry(1).refCount, 2);
    EXPECT_EQ(pkg.GetEntry(0).instance, nullptr);

    // Lookups by name are exact; a class given by the caller replaces the
    // stored one.
    EXPECT_EQ(pkg.GetInstance("crate", "A", nullptr), nullptr);
    // The entry stores class Crate. Loading it as a Barrel works because Barrel inherits Crate's
    // Load.
    Object* a = pkg.GetInstance(0, "Barrel");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->GetClassNameA(), "Barrel");
}

TEST_F(ObjectPackageTest, NextNumberFollowsTheLargestNumberedName)
{
    std::string const path = Path("meshes.miw");
    {
        ObjectPackage pkg(path.c_str());
        pkg.SetOwnsObjects(true);
        pkg.CreateObject("Crate", "Crate3");
        pkg.CreateObject("Crate", "Crate12");
        pkg.CreateObject("Crate", "Crated"); // no digits: counts as 0
        ASSERT_TRUE(pkg.Save());
    }
    // Opening the file again shows that the number is worked out from the stored names: the
    // largest of 3, 12 and 0 is 12, so the next is 13.
    ObjectPackage pkg(path.c_str());
    pkg.SetOwnsObjects(true);
    EXPECT_EQ(pkg.GetNextNumber(), 13);
    // A null name asks for a generated one, the class name followed by the next number. Having
    // called GetNextNumber before did not use up 13.
    Object* o = pkg.CreateObject("Crate", nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetName(), String("Crate13"));
    EXPECT_EQ(pkg.GetNextNumber(), 14);

    ObjectPackage empty(Path("none.miw").c_str());
    EXPECT_EQ(empty.GetNextNumber(), 1);
}

TEST_F(ObjectPackageTest, CreateWithAnExistingNameReplacesOnlyTheSameClass)
{
    ObjectPackage pkg(Path("p").c_str());
    pkg.SetOwnsObjects(true);
    // Not to be used once second exists: the package drops this object when it creates another
    // with the same name and class.
    Object* first = pkg.CreateObject("Crate", "Box");
    ASSERT_NE(first, nullptr);
    // The name is taken by a different class, so nothing is created and the entry stays.
    EXPECT_EQ(pkg.CreateObject("Barrel", "Box"), nullptr);
    Object* second = pkg.CreateObject("Crate", "Box");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(pkg.GetInstanceNum(), 1);
    EXPECT_EQ(pkg.GetEntry(0).instance, second);
    // An unknown class must not leave an empty entry behind.
    EXPECT_EQ(pkg.CreateObject("NoSuchClass", "X"), nullptr);
    EXPECT_EQ(pkg.GetInstanceNum(), 1);
}

TEST_F(ObjectPackageTest, SaveWithoutChangesWritesNothing)
{
    std::string const path = MakeCrates("same.pkg");
    auto const before = fs::last_write_time(path);
    std::string const bytes = ReadAll(path);
    fs::remove(path);
    {
        // Nothing is read again, nothing written: the package was never changed.
        ObjectPackage pkg(Path("fresh.pkg").c_str());
        // Success without a file: an unchanged package has nothing to write, even when its path
        // does not exist.
        EXPECT_TRUE(pkg.Save());
        EXPECT_FALSE(fs::exists(Path("fresh.pkg")));
    }
    WriteAll(path, bytes);
    // Gives the rewritten copy its earlier time back, so a save that touched the file would show
    // as a different time.
    fs::last_write_time(path, before);
    ObjectPackage pkg(path.c_str());
    pkg.SetOwnsObjects(true);
    // Loading an object must not count as a change.
    pkg.GetInstance(0);
    EXPECT_TRUE(pkg.Save());
    EXPECT_EQ(fs::last_write_time(path), before);
}

TEST_F(ObjectPackageTest, SavingCarriesObjectsThatWereNeverLoaded)
{
    std::string const path = MakeCrates("carry.pkg");
    std::string const moved = Path("moved.pkg");
    {
        ObjectPackage pkg(path.c_str());
        pkg.SetOwnsObjects(true);
        auto* c = static_cast<Crate*>(pkg.CreateObject("Crate", "C"));
        c->payload = "new";
        // A and B have not been loaded at this point, so their bytes must be copied from the old
        // file, while C is written from memory.
        ASSERT_TRUE(pkg.Save(moved.c_str()));
        EXPECT_FALSE(pkg.IsModified());
        EXPECT_EQ(pkg.GetName(), String("moved.pkg"));
        // From now on the objects come from the new file.
        fs::remove(path);
        // With the old file removed, B can be loaded only if the package has switched to the new
        // path and the new offsets.
        auto* b = static_cast<Crate*>(pkg.GetInstance(1));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->payload, "0123456789");
    }
    ObjectPackage back(moved.c_str());
    back.SetOwnsObjects(true);
    ASSERT_EQ(back.GetInstanceNum(), 3);
    char const* names[] = {"A", "B", "C"};
    char const* payloads[] = {"", "0123456789", "new"};
    for (int i = 0; i < 3; ++i) {
        auto* o = static_cast<Crate*>(back.GetInstance(i));
        ASSERT_NE(o, nullptr) << i;
        EXPECT_EQ(o->GetName(), String(names[i]));
        EXPECT_EQ(o->payload, payloads[i]);
    }
}

TEST_F(ObjectPackageTest, FailedSaveKeepsTheOldFileAndTheChanges)
{
    std::string const path = MakeCrates("keep.pkg");
    std::string const before = ReadAll(path);
    ObjectPackage pkg(path.c_str());
    pkg.SetOwnsObjects(true);
    pkg.CreateObject("Crate", "C");
    // The old data of A and B is gone: the save must not write a package
    // that lost them.
    fs::remove(path);
    // A and B exist only in the removed file, so the save fails, and it must not leave a partial
    // file at the path either.
    EXPECT_FALSE(pkg.Save());
    EXPECT_FALSE(fs::exists(path));
    WriteAll(path, before);
    // Fails for another reason: the target folder does not exist. The package must keep its name,
    // its old path and its modified state, because the last save below relies on them.
    EXPECT_FALSE(pkg.Save(Path("no/such/folder/x.pkg").c_str()));
    EXPECT_TRUE(pkg.IsModified());
    EXPECT_EQ(pkg.GetName(), String("keep.pkg"));
    EXPECT_EQ(ReadAll(path), before);
    // Just keep.pkg is left in the folder, so a failed save leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
    // With the old data back, the same package saves A, B and the still pending C.
    EXPECT_TRUE(pkg.Save());
    ObjectPackage back(path.c_str());
    EXPECT_EQ(back.GetInstanceNum(), 3);
}

TEST_F(ObjectPackageTest, MissingFileGivesAnEmptyPackageNamedByThePath)
{
    std::string const path = Path("missing.pkg");
    ObjectPackage pkg(path.c_str());
    // A package that could not be read keeps the full path as its name, whereas a loaded one has
    // just the file name.
    EXPECT_EQ(pkg.GetName(), String(path.c_str()));
    EXPECT_EQ(pkg.GetInstanceNum(), 0);
    EXPECT_EQ(pkg.GetInstance(0), nullptr);
    EXPECT_EQ(pkg.GetInstance(-1), nullptr);
    EXPECT_EQ(pkg.GetInstance("Crate", "A", nullptr), nullptr);
}

TEST_F(ObjectPackageTest, EveryTruncationOfAPackageIsRefused)
{
    std::string const bytes = ReadAll(MakeCrates("full.pkg"));
    std::string const cut = Path("cut.pkg");
    // The longer cuts leave the header whole and are still refused. With this name the header has
    // 83 bytes and the file 113, so at 112 bytes only the last byte of B is missing, and its range
    // 93 to 113 no longer fits.
    for (size_t n = 0; n < bytes.size(); ++n) {
        WriteAll(cut, bytes.substr(0, n));
        ObjectPackage pkg(cut.c_str());
        pkg.SetOwnsObjects(true);
        EXPECT_EQ(pkg.GetInstanceNum(), 0) << "cut at " << n;
    }
}

// One broken file, with the text that names it when the check fails.
struct DamagedCase {
    char const* what;
    std::string bytes;
};

// The fixture already brings in testing::Test, so just the parameter interface is added.
class ObjectPackageDamaged : public ObjectPackageTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(ObjectPackageDamaged, IsRefused)
{
    std::string const path = Path("bad.pkg");
    WriteAll(path, GetParam().bytes);
    ObjectPackage pkg(path.c_str());
    // A single bad entry refuses the whole package, not just that entry.
    EXPECT_EQ(pkg.GetInstanceNum(), 0) << GetParam().what;
    EXPECT_EQ(pkg.GetName(), String(path.c_str()));
}

// Runs IsRefused once per file. Index 2 in a table of two names is the first invalid one. In the
// last case size plus offset, 0xFFFFFFF0 + 20, is 4 in 32 bits, so a range check on a 32-bit sum
// would let it pass. The two index cases use external entries, which end after the object name
// index.
INSTANTIATE_TEST_SUITE_P(Files, ObjectPackageDamaged, ::testing::Values(
    DamagedCase{"huge name count", U32(0x40000000) + Text("P")},
    DamagedCase{"name longer than the file", U32(1) + U32(1000) + "abc"},
    DamagedCase{"huge entry count", U32(1) + Text("P") + U32(0x7FFFFFFF)},
    DamagedCase{"class name index past the table", U32(2) + Text("P") + Text("A") + U32(1) + U32(1) + U32(7) + U32(1)},
    DamagedCase{"object name index past the table", U32(2) + Text("P") + Text("A") + U32(1) + U32(1) + U32(1) + U32(2)},
    DamagedCase{"data past the end", U32(2) + Text("P") + Text("A") + U32(1) + U32(0) + U32(1) + U32(1) + U32(8) + U32(100)},
    DamagedCase{"size wrapping around", U32(2) + Text("P") + Text("A") + U32(1) + U32(0) + U32(1) + U32(1) + U32(0xFFFFFFF0) + U32(20)}));

TEST_F(ObjectPackageTest, ExternalEntriesAndUnreadableDataGiveNull)
{
    // Entry 0 external (no size or offset); entry 1 claims 10 bytes but its
    // object reads past them (payload length 900); entry 2 is of a class
    // nobody registered.
    std::string const names = U32(4) + Text("P") + Text("A") + Text("Crate") + Text("Nope");
    // Entry count 4, external entry 12 (three numbers), ordinary entries 20 each (five numbers).
    // The total is needed before the header is built, because the entries contain it as their
    // offset.
    size_t const headerSize = names.size() + 4 + 12 + 20 + 20;
    std::uint32_t const at = static_cast<std::uint32_t>(headerSize);
    std::string const header = names + U32(3) +               //
                               U32(1) + U32(2) + U32(1) +      //
                               U32(0) + U32(2) + U32(1) + U32(10) + U32(at) + //
                               U32(0) + U32(3) + U32(1) + U32(10) + U32(at);
    ASSERT_EQ(header.size(), headerSize);
    // These are exactly the 10 bytes the entry claims. The length 900 stays below Crate's own
    // limit of 1000, and the file goes on for 1000 more bytes, so the load can fail only because
    // reads are confined to the entry.
    std::string const data = Text("A") + U32(900);
    std::string const path = Path("ext.pkg");
    WriteAll(path, header + data + std::string(1000, 'x'));
    ObjectPackage pkg(path.c_str());
    pkg.SetOwnsObjects(true);
    ASSERT_EQ(pkg.GetInstanceNum(), 3);
    EXPECT_EQ(pkg.GetInstance(0), nullptr); // external
    EXPECT_EQ(pkg.GetInstance(1), nullptr); // reads past its data
    // The half-loaded object is not kept, and the count in TearDown shows that it was deleted.
    EXPECT_EQ(pkg.GetEntry(1).instance, nullptr);
    EXPECT_EQ(pkg.GetInstance(2), nullptr); // unknown class
    EXPECT_EQ(pkg.GetInstance(3), nullptr); // outside the table
}

TEST_F(ObjectPackageTest, ForgettingRemovingAndDeleting)
{
    std::string const path = MakeCrates("del.pkg");
    // Ownership is not switched on here, so the test deletes a forgotten object itself.
    ObjectPackage pkg(path.c_str());
    Object* a = pkg.GetInstance(0);
    ASSERT_NE(a, nullptr);
    // The package forgets the pointer but keeps the entry and its reference count, so the object
    // can be loaded again later.
    a->RemoveFromPackage();
    EXPECT_EQ(pkg.GetEntry(0).instance, nullptr);
    EXPECT_EQ(pkg.GetEntry(0).refCount, 1);
    delete a;

    // Delete keeps an entry whose data is in the file, drops a new one.
    Object* b = pkg.GetInstance(1);
    // Deletes the object as well, so b is invalid from here on.
    pkg.Delete(b);
    EXPECT_EQ(pkg.GetInstanceNum(), 2);
    EXPECT_EQ(pkg.GetEntry(1).instance, nullptr);
    Object* c = pkg.CreateObject("Crate", "C");
    pkg.Delete(c);
    EXPECT_EQ(pkg.GetInstanceNum(), 2);

    // RemoveObject drops the entry whatever its data.
    Object* a2 = pkg.GetInstance(0);
    // a2 is a fresh load of the entry forgotten above. The object is deleted with its entry, and B
    // moves from index 1 to 0.
    pkg.RemoveObject(a2);
    ASSERT_EQ(pkg.GetInstanceNum(), 1);
    EXPECT_EQ(pkg.GetObjectName(0), String("B"));
    EXPECT_TRUE(pkg.IsModified());
}

TEST_F(ObjectPackageTest, OwningPackageDeletesItsObjects)
{
    std::string const path = MakeCrates("own.pkg");
    // Taken after MakeCrates, whose own crates are already gone.
    int const before = Crate::alive;
    {
        ObjectPackage pkg(path.c_str());
        pkg.SetOwnsObjects(true);
        pkg.GetInstance(0);
        pkg.GetInstance(1);
        EXPECT_EQ(Crate::alive, before + 2);
    }
    EXPECT_EQ(Crate::alive, before);
}

TEST_F(ObjectPackageTest, PackageInsideAMountedArchiveLoadsItsObjects)
{
    // Model files usually come out of packs: the package is read through
    // GFileMan, from a memory file on the shared buffer.
    MakeCrates("models.iwmdl");
    // Changing into the folder first keeps folder names out of the archive, and -0 stores the file
    // uncompressed. The loose file is removed so that the archive alone can supply it. The test
    // needs a shell with the zip tool.
    std::string const cmd = "cd '" + m_dir.string() + "' && zip -q -0 data.zip models.iwmdl && rm models.iwmdl";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // This folder does not exist on disk; it is just the prefix under which the pack's files
    // appear.
    std::string const folder = (m_dir / "virtual").string() + "/";
    GPack* pack = GFileMan.RegisterPack(new GZipPack, (m_dir / "data.zip").string().c_str(), folder.c_str(), false);
    ASSERT_NE(pack, nullptr);
    {
        // The spelling differs in case from the name in the archive and must still be found. The
        // inner scope closes the package before its pack is unregistered.
        ObjectPackage pkg((folder + "Models.IWMDL").c_str());
        pkg.SetOwnsObjects(true);
        ASSERT_EQ(pkg.GetInstanceNum(), 2);
        EXPECT_EQ(pkg.GetName(), String("Models.IWMDL"));
        // B lies behind A in the file, so this order makes the second load go backwards.
        auto* b = static_cast<Crate*>(pkg.GetInstance("Crate", "B", nullptr));
        auto* a = static_cast<Crate*>(pkg.GetInstance("Crate", "A", nullptr));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->payload, "0123456789");
        EXPECT_EQ(a->GetName(), String("A"));
    }
    GFileMan.UnregisterPack(pack);
}

} // namespace
