// The update archive reader on archives built byte by byte: names, attributes, times,
// empty and damaged archives, and hostile names that must stay inside the base folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "PendingUpdate.h"
#include "UpdateZipReader.h"
#include "apply_test_zip.h"
#include "zip_entry_file.h"

using namespace applytest;

namespace {

// Joins the two halves of a FILETIME into one count of 100 ns ticks.
ULONGLONG Ticks(const FILETIME& ft) { return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// Converts Unix seconds to FILETIME ticks: 11644473600 s separate 1601 from 1970, and each second
// is 10^7 ticks. For example, 0 gives 116444736000000000.
ULONGLONG UnixTicks(int64_t t) { return static_cast<ULONGLONG>(t + 11644473600LL) * 10000000ULL; }

// DOS 2020-06-15 10:20:30 as local time, converted to UTC.
ULONGLONG DefaultDosTicks() {
    // DosDateTimeToFileTime yields local time while the reader reports UTC, so the expected value
    // goes through the same local-to-UTC conversion and follows this machine's time zone.
    FILETIME local = DosDateTimeToFileTime(ZipItem().dosDate, ZipItem().dosTime), utc{};
    LocalFileTimeToFileTime(&local, &utc);
    return Ticks(utc);
}

// A scratch folder made the current folder, with "update.zip" written into it.
class ReaderTest : public ::testing::Test {
protected:
    // UpdateZipReader::Open looks for update.zip in the current folder, so each test runs inside
    // its scratch folder. The previous folder is saved first so TearDown can restore it.
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, saved_);
        ASSERT_TRUE(SetCurrentDirectoryW(dir_.path().c_str()));
    }
    void TearDown() override {
        // Closes the archive before the scratch folder goes away.
        reader_.reset();
        SetCurrentDirectoryW(saved_);
    }

    // Throws instead of asserting because it returns a reference. gtest reports the exception as a
    // failure of the test.
    UpdateZipReader& OpenZip(const std::string& bytes) {
        WriteBytes(dir_ / L"update.zip", bytes);
        reader_ = UpdateZipReader::Open();
        if (!reader_) throw std::runtime_error("archive did not open");
        return *reader_;
    }

    // Checks the result code but returns the filled info either way, so failing indexes can still
    // be inspected.
    ZipEntryInfo Entry(int32_t index, ZipResult expect = kZipOk) {
        ZipEntryInfo info{};
        EXPECT_EQ(reader_->GetEntry(index, info), expect) << "index " << index;
        return info;
    }

    ScratchDir dir_{L"reader"};
    std::unique_ptr<UpdateZipReader> reader_;
    wchar_t saved_[MAX_PATH] = {};
};

TEST_F(ReaderTest, IndexMinusOneGivesTheCountAndBoundsAreChecked) {
    OpenZip(BuildZip({File("a.txt", "aa"), File("b.txt", "bbb", true)}));
    ZipEntryInfo summary = Entry(-1);
    EXPECT_EQ(summary.index, 2);
    // The summary carries only the count; the name, attributes, times and sizes stay zero.
    EXPECT_EQ(summary.name[0], L'\0');
    EXPECT_EQ(summary.attributes, 0u);
    EXPECT_EQ(Ticks(summary.writeTime), 0u);
    EXPECT_EQ(summary.uncompressedSize, 0u);

    // -2 and the count itself are out of range. Extract has no -1 summary form, so -1 is out of
    // range there too.
    Entry(-2, kZipBadIndex);
    Entry(2, kZipBadIndex);
    EXPECT_EQ(reader_->Extract(-1, L"x"), kZipBadIndex);
    EXPECT_EQ(reader_->Extract(2, L"x"), kZipBadIndex);

    // Backwards and forwards again, cached or not.
    EXPECT_EQ(Ascii(Entry(1).name), "b.txt");
    // Going from 1 back to 0 makes the reader step backwards. Reading 1 again then works whether
    // it comes from the cache or is reached by stepping.
    EXPECT_EQ(Ascii(Entry(0).name), "a.txt");
    EXPECT_EQ(Ascii(Entry(1).name), "b.txt");
    EXPECT_EQ(Entry(1).uncompressedSize, 3u);
    // Extracting in reverse order checks that the reader can position itself in either direction.
    EXPECT_EQ(reader_->Extract(1, L"b.txt"), kZipOk);
    EXPECT_EQ(reader_->Extract(0, L"a.txt"), kZipOk);
    EXPECT_EQ(ReadBytes(dir_ / L"a.txt"), "aa");
    EXPECT_EQ(ReadBytes(dir_ / L"b.txt"), "bbb");
    EXPECT_EQ(reader_->Close(), kZipOk);
}

TEST_F(ReaderTest, NamesAreCleaned) {
    struct Case {
        const char* raw;
        const char* cleaned;
    };
    // ".." and "a/.." survive cleaning unchanged; they are refused later, at extraction. A bare
    // "D:" cleans to an empty name.
    const Case cases[] = {
        {"C:\\evil\\x.txt", "evil\\x.txt"},
        {"C:/evil/x.txt", "evil/x.txt"},
        {"/abs/x.txt", "abs/x.txt"},
        {"\\\\server\\share\\x.txt", "server\\share\\x.txt"},
        {"folder/../x.txt", "x.txt"},
        {"folder\\..\\x.txt", "x.txt"},
        {"folder/..\\x.txt", "x.txt"},
        {"folder\\../x.txt", "x.txt"},
        {"../x.txt", "x.txt"},
        {"..\\..\\x.txt", "x.txt"},
        {"a\\..\\..\\b/../x.txt", "x.txt"},
        {"C:../x.txt", "x.txt"},
        {"C:C:\\/..\\x.txt", "x.txt"},
        {"..", ".."},
        {"a/..", "a/.."},
        {"D:", ""},
        {"plain/sub/name.txt", "plain/sub/name.txt"},
        {"\xE4\xB8\xAD.txt", "?.txt"},
    };
    // One entry per case, so entry i belongs to cases[i].
    std::vector<ZipItem> items;
    for (const Case& c : cases) items.push_back(File(c.raw, "x"));
    OpenZip(BuildZip(items));
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i)
        EXPECT_EQ(Ascii(Entry(i).name), cases[i].cleaned) << "raw name " << cases[i].raw;
    // The UTF-8 bytes of the last name arrive as a single UTF-16 character. The "?" expected above
    // therefore comes from Ascii(), not from cleaning.
    EXPECT_EQ(std::wstring(Entry(static_cast<int32_t>(std::size(cases)) - 1).name), L"\x4E2D.txt");
}

TEST_F(ReaderTest, DotDotNamesCreateNothingOutside) {
    // The base folder is a level below the scratch folder, so that the level above can be listed.
    const std::wstring base = dir_ / L"base\\";
    ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
    WriteBytes(base + L"update.zip",
               BuildZip({Folder(".."), Folder("a/.."), File("..", "x"), File("b/..", "x"), Folder("c/../../up/")}));
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));
    reader_ = UpdateZipReader::Open();
    ASSERT_TRUE(reader_);
    EXPECT_EQ(reader_->Extract(0, Entry(0).name), kZipOk);
    EXPECT_EQ(reader_->Extract(1, Entry(1).name), kZipOk);
    EXPECT_EQ(reader_->Extract(2, Entry(2).name), kZipNoFile);
    EXPECT_EQ(reader_->Extract(3, Entry(3).name), kZipNoFile);
    EXPECT_EQ(reader_->Extract(4, Entry(4).name), kZipOk);
    reader_.reset();
    // Every path under the scratch folder must start with "base\\"; nothing may appear beside
    // base.
    for (const std::wstring& path : ListTree(dir_.path())) EXPECT_EQ(path.rfind(L"base\\", 0), 0u) << Ascii(path);
    // Inside, only the folders on the way; the file entries wrote nothing.
    const std::vector<std::wstring> inside = {L"a\\", L"up\\", L"update.zip"};
    EXPECT_EQ(ListTree(base), inside);
}

TEST_F(ReaderTest, AttributesFollowTheHostSystem) {
    ZipItem dosHidden = File("dos_hidden.txt", "h");
    dosHidden.external = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    ZipItem ntfs = File("ntfs.txt", "n");
    // The high byte of madeBy is the host system. Here the external bits are still read as Windows
    // attributes, just as for the default host.
    ntfs.madeBy = (11 << 8) | 20;
    ntfs.external = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    // Unix entries carry their mode in the external field. 0100644 gives only ARCHIVE, 0100444
    // adds READONLY, and the folder mode gives DIRECTORY|ARCHIVE even with the extra 0x10 bit.
    ZipItem unixDir = UnixFile("unixdir/", "", 040755);
    unixDir.external |= 0x10;
    OpenZip(BuildZip({UnixFile("rw.txt", "rw", 0100644), UnixFile("ro.txt", "ro", 0100444), dosHidden, ntfs,
                      unixDir, Folder("dosdir/")}));

    EXPECT_EQ(Entry(0).attributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Entry(1).attributes, DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Entry(2).attributes, DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Entry(3).attributes, DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Entry(4).attributes, DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Entry(5).attributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));

    for (int32_t i : {0, 1, 4, 5}) EXPECT_EQ(reader_->Extract(i, Entry(i).name), kZipOk) << i;
    EXPECT_EQ(ReadBytes(dir_ / L"rw.txt"), "rw");
    EXPECT_EQ(ReadBytes(dir_ / L"ro.txt"), "ro");
    // Write permission in the Unix mode reaches the file itself: rw.txt stays writable and ro.txt
    // becomes read-only.
    EXPECT_EQ(GetFileAttributesW((dir_ / L"rw.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(GetFileAttributesW((dir_ / L"ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(GetFileAttributesW((dir_ / L"unixdir").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesW((dir_ / L"dosdir").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(ReaderTest, TimesComeFromDosAndTheUtBlock) {
    // UtBlock's first argument holds the flag bits. 1 names only the modification time and 7 names
    // all three; times the block does not hold fall back to the DOS time.
    const int32_t mtime = 1600000000, atime = 1500000000, ctime = 1400000000;
    std::vector<ZipItem> items;
    items.push_back(File("dos_only.txt", "d"));
    items.push_back(File("ut_write_only.txt", "w"));
    items.back().localExtra = UtBlock(1, {mtime});
    items.push_back(File("ut_all.txt", "a"));
    // Another block first: it is skipped by its size.
    items.back().localExtra = std::string("xy\x02\x00zz", 6) + UtBlock(7, {mtime, atime, ctime});
    items.push_back(File("four_bytes.txt", "f"));
    // A UT header declaring 5 bytes with nothing after it gives no time, so all three times stay
    // on the DOS time.
    items.back().localExtra = std::string("UT\x05\x00", 4);
    items.push_back(File("ut_short_block.txt", "s"));
    // Flags name three times, the block and the field hold only one.
    items.back().localExtra = UtBlock(7, {mtime}, 13);
    items.push_back(File("ut_block_then_other.txt", "o"));
    // Block says 5 bytes: the following block's bytes are not taken as times.
    items.back().localExtra = UtBlock(7, {mtime}) + std::string("ab\x04\x00" "\x01\x02\x03\x04", 8);
    OpenZip(BuildZip(items));

    // Every time an entry lacks falls back to its DOS date and time, converted to UTC.
    const ULONGLONG dos = DefaultDosTicks();
    struct Expect {
        ULONGLONG write, access, creation;
    };
    const Expect expect[] = {
        {dos, dos, dos},
        {UnixTicks(mtime), dos, dos},
        {UnixTicks(mtime), UnixTicks(atime), UnixTicks(ctime)},
        {dos, dos, dos},
        {UnixTicks(mtime), dos, dos},
        {UnixTicks(mtime), dos, dos},
    };
    for (int32_t i = 0; i < 6; ++i) {
        ZipEntryInfo e = Entry(i);
        EXPECT_EQ(Ticks(e.writeTime), expect[i].write) << Ascii(e.name);
        EXPECT_EQ(Ticks(e.accessTime), expect[i].access) << Ascii(e.name);
        EXPECT_EQ(Ticks(e.creationTime), expect[i].creation) << Ascii(e.name);
    }

    // Extraction stamps the UT write time on the file it writes.
    ASSERT_EQ(reader_->Extract(1, Entry(1).name), kZipOk);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW((dir_ / L"ut_write_only.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(Ticks(data.ftLastWriteTime), UnixTicks(mtime));
}

TEST(DosTime, ConvertsFieldsAndRefusesInvalidDates) {
    // DOS date bits are year-1980 (from bit 9), month (bits 5-8) and day; time bits are hour (from
    // bit 11), minute and seconds/2. So 45 gives 2025 and 4 gives 8 s. The result is read without
    // zone conversion because it is already local.
    FILETIME ft = DosDateTimeToFileTime(static_cast<WORD>((45 << 9) | (3 << 5) | 5),
                                        static_cast<WORD>((7 << 11) | (8 << 5) | 4));
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, 2025);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 5);
    EXPECT_EQ(st.wHour, 7);
    EXPECT_EQ(st.wMinute, 8);
    EXPECT_EQ(st.wSecond, 8);
    // Month 13 is invalid, so the result is all zero.
    FILETIME bad = DosDateTimeToFileTime(static_cast<WORD>((45 << 9) | (13 << 5) | 5), 0);
    EXPECT_EQ(Ticks(bad), 0u);
}

TEST_F(ReaderTest, EmptyEntryGivesAnEmptyFileWithItsTimes) {
    ZipItem empty = File("sub/empty.bin", "");
    empty.localExtra = UtBlock(1, {1600000000});
    std::string zip = BuildZip({empty, File("deflated_empty.bin", "", true), File("no_stream.bin", "")});
    // Deflated with no data at all, as some packers write an empty file.
    const size_t local = zip.find("PK\x03\x04", zip.find("deflated_empty.bin"));
    const size_t central = zip.rfind("PK\x01\x02");
    zip[local + 8] = zip[central + 10] = 8;
    OpenZip(zip);
    ASSERT_EQ(reader_->Extract(0, Entry(0).name), kZipOk);
    ASSERT_EQ(reader_->Extract(1, Entry(1).name), kZipOk);
    ASSERT_EQ(reader_->Extract(2, Entry(2).name), kZipOk);
    // The file must exist and be empty, not be skipped.
    EXPECT_EQ(ReadBytes(dir_ / L"no_stream.bin"), "");
    EXPECT_NE(GetFileAttributesW((dir_ / L"no_stream.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW((dir_ / L"sub\\empty.bin").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 0u);
    EXPECT_EQ(Ticks(data.ftLastWriteTime), UnixTicks(1600000000));
    EXPECT_EQ(ReadBytes(dir_ / L"deflated_empty.bin"), "");
}

TEST_F(ReaderTest, LargeDeflatedEntryMovesInChunks) {
    std::string big;
    // 200000 bytes span many 16384-byte chunks, and the same data is checked once deflated and
    // once stored.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 7919) >> 3);
    OpenZip(BuildZip({File("big/data.bin", big, true), File("big/stored.bin", big)}));
    EXPECT_EQ(reader_->Extract(0, Entry(0).name), kZipOk);
    EXPECT_EQ(reader_->Extract(1, Entry(1).name), kZipOk);
    EXPECT_EQ(ReadBytes(dir_ / L"big\\data.bin"), big);
    EXPECT_EQ(ReadBytes(dir_ / L"big\\stored.bin"), big);
}

TEST_F(ReaderTest, LongNamesAreRefusedNotCut) {
    // 260 characters plus the terminator do not fit the MAX_PATH name array, so GetEntry refuses
    // the entry rather than cutting the name. The 259-character name fits the array but not base
    // folder + name, so Extract refuses it.
    const std::string longRaw(260, 'n');
    const std::string fits(259, 'f');  // fits the name, not the target path below the base folder
    OpenZip(BuildZip({File(longRaw, "x"), File(fits, "y"), File("ok.txt", "z")}));
    Entry(0, kZipNoFile);
    EXPECT_EQ(reader_->Extract(0, L""), kZipNoFile);
    ZipEntryInfo e = Entry(1);
    EXPECT_EQ(wcslen(e.name), 259u);
    EXPECT_EQ(reader_->Extract(1, e.name), kZipNoFile);
    EXPECT_EQ(reader_->Extract(2, Entry(2).name), kZipOk);
    reader_.reset();
    DeleteFileW((dir_ / L"update.zip").c_str());
    // Once the archive is gone, only ok.txt remains: the refused entries left no partial or
    // temporary files.
    EXPECT_EQ(ListTree(dir_.path()), std::vector<std::wstring>{L"ok.txt"});
}

// Damaged archives: every call ends with a failure code.
TEST_F(ReaderTest, DamagedArchivesFail) {
    const std::string good = BuildZip({File("a.txt", "alpha", true), File("b.txt", "beta"), File("c.txt", "gamma")});

    // Each cut removes the 22-byte end record (the smallest cut drops 30 bytes), so Open fails.
    // The same holds for 4096 bytes with no signature and for a missing file.
    for (size_t cut : {size_t(0), size_t(10), good.size() / 2, good.size() - 30}) {
        WriteBytes(dir_ / L"update.zip", good.substr(0, cut));
        EXPECT_EQ(UpdateZipReader::Open(), nullptr) << "cut at " << cut;
    }
    WriteBytes(dir_ / L"update.zip", std::string(4096, 'G'));
    EXPECT_EQ(UpdateZipReader::Open(), nullptr);
    DeleteFileW((dir_ / L"update.zip").c_str());
    EXPECT_EQ(UpdateZipReader::Open(), nullptr);

    // An end record behind some leading bytes, empty or claiming more entries than the file
    // can hold. (minizip does not open an end record at offset 0.)
    std::string endRecord = std::string(100, '\0') +
                            std::string("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    WriteBytes(dir_ / L"update.zip", endRecord);
    {
        auto empty = UpdateZipReader::Open();
        ASSERT_NE(empty, nullptr);
        ZipEntryInfo info{};
        EXPECT_EQ(empty->GetEntry(-1, info), kZipOk);
        EXPECT_EQ(info.index, 0);
        EXPECT_EQ(empty->GetEntry(0, info), kZipBadIndex);
    }
    // Bytes 108-111 are the end record's two entry counts (its offsets 8 and 10). Setting them to
    // 0xFFFF claims more entries than the file can hold, so Open fails.
    endRecord[108] = endRecord[109] = endRecord[110] = endRecord[111] = '\xFF';
    WriteBytes(dir_ / L"update.zip", endRecord);
    EXPECT_EQ(UpdateZipReader::Open(), nullptr);

    // Second central record broken: entry 0 reads, the rest fail without looping, and
    // nothing of a directory that ends before its declared size is written.
    std::string broken = good;
    size_t second = broken.find("PK\x01\x02", broken.find("PK\x01\x02") + 4);
    // Breaks the signature of the second central record. Entry 0 still reads, entries 1 and 2 fail
    // the same way on every round, and the directory no longer matches the end record, so even
    // entry 0 is refused by Extract with no file written.
    broken[second + 2] = 'X';
    OpenZip(broken);
    EXPECT_EQ(Entry(-1).index, 3);
    EXPECT_EQ(Ascii(Entry(0).name), "a.txt");
    for (int round = 0; round < 2; ++round) {
        Entry(1, kZipReadFailed);
        Entry(2, kZipReadFailed);
        EXPECT_EQ(reader_->Extract(2, L"c.txt"), kZipReadFailed);
    }
    EXPECT_FALSE(reader_->DirectoryAsDeclared());
    EXPECT_EQ(reader_->Extract(0, L"a.txt"), kZipCorrupt);
    EXPECT_EQ(GetFileAttributesW((dir_ / L"a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ReaderTest, EntryLevelDamageGivesItsCode) {
    std::string payload(5000, 'q');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * i);
    ZipItem encrypted = File("secret.txt", "s");
    encrypted.flags = 1;
    ZipItem shortData = File("short.txt", payload, true);
    std::vector<ZipItem> items = {File("mismatch.txt", "m"), File("inflate.txt", payload, true), encrypted,
                                  File("crc.txt", "crc-data")};
    std::string zip = BuildZip(items);
    // Local header of entry 0 names another method than its directory record.
    zip[8] = 8;
    // Compressed data of entry 1 overwritten.
    size_t data1 = zip.find("inflate.txt") + std::string("inflate.txt").size();
    // The local header has no extra field, so the data starts right after the name. 40 bytes of
    // 0xFF inside the deflated stream make inflating or the size/CRC check fail.
    for (size_t i = 0; i < 40; ++i) zip[data1 + 10 + i] = static_cast<char>(0xFF);
    // Stored data of entry 3 changed behind its CRC.
    size_t data3 = zip.find("crc.txt") + 7;
    zip[data3] = 'X';
    // The installed files stay byte for byte as they were.
    for (const wchar_t* name : {L"inflate.txt", L"secret.txt", L"crc.txt"}) WriteBytes(dir_ / name, "installed");
    OpenZip(zip);

    Entry(0, kZipCorrupt);
    EXPECT_EQ(reader_->Extract(0, L"mismatch.txt"), kZipCorrupt);
    EXPECT_EQ(reader_->Extract(1, Entry(1).name), kZipDataFailed);
    EXPECT_EQ(reader_->Extract(2, Entry(2).name), kZipPassword);
    EXPECT_EQ(reader_->Extract(3, Entry(3).name), kZipDataFailed);
    reader_.reset();
    const std::vector<std::wstring> expect = {L"crc.txt", L"inflate.txt", L"secret.txt", L"update.zip"};
    // The failed entries left the installed bytes untouched and left no temporary files beside
    // them.
    EXPECT_EQ(ListTree(dir_.path()), expect);
    for (const wchar_t* name : {L"inflate.txt", L"secret.txt", L"crc.txt"})
        EXPECT_EQ(ReadBytes(dir_ / name), "installed") << Ascii(name);
}

// Entries whose stored data runs into another entry's local header are refused before
// anything is written.
TEST_F(ReaderTest, OverlappingEntriesAreRefused) {
    std::string zip = BuildZip({File("one.txt", "first"), File("two.txt", "first"), File("own.txt", "alone"),
                                File("big.txt", std::string(100, 'b')), File("sub/in.txt", "inside")});
    // Position of the n-th central record, counting from 0.
    auto central = [&](int n) {
        size_t pos = zip.find("PK\x01\x02");
        while (n-- > 0) pos = zip.find("PK\x01\x02", pos + 4);
        return pos;
    };
    auto put32 = [&](size_t pos, uint32_t v) {
        for (int i = 0; i < 4; ++i) zip[pos + i] = static_cast<char>(v >> (8 * i));
    };
    // Entry 1's record points at entry 0's local header.
    put32(central(1) + 42, 0);
    // Entry 3 claims data that runs over entry 4's local header (in both of its headers).
    const size_t local3 = zip.find("PK\x03\x04", zip.find("own.txt"));
    put32(local3 + 18, 140);
    put32(central(3) + 20, 140);
    OpenZip(zip);
    // Entry 4's own data is intact: only the entry whose data runs over a header is refused.
    const ZipResult expect[] = {kZipCorrupt, kZipCorrupt, kZipOk, kZipCorrupt, kZipOk};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(reader_->Extract(i, Entry(i).name), expect[i]) << "entry " << i;
    reader_.reset();
    EXPECT_EQ(ListTree(dir_.path()),
              (std::vector<std::wstring>{L"own.txt", L"sub\\", L"sub\\in.txt", L"update.zip"}));
    EXPECT_EQ(ReadBytes(dir_ / L"sub\\in.txt"), "inside");
}

TEST_F(ReaderTest, DataEndingEarlyFails) {
    std::string payload(3000, 'z');
    std::string zip = BuildZip({File("early.txt", payload, true)});
    // Claim one byte more than the data holds, in both headers.
    auto bump = [&](size_t pos) { zip[pos] = static_cast<char>(static_cast<unsigned char>(zip[pos]) + 1); };
    // Offset 22 of the first local header and offset 24 of the central record hold the
    // uncompressed size. Adding one to the low byte (3000 = 0x0BB8 becomes 0x0BB9) declares 3001
    // bytes, while inflating yields only 3000.
    bump(22);
    bump(zip.find("PK\x01\x02") + 24);
    OpenZip(zip);
    EXPECT_EQ(reader_->Extract(0, Entry(0).name), kZipDataFailed);
}

// `name` in folders below `root` (ending with a separator) such that the whole path is
// `length` characters long; the folders are made.
std::wstring PathOfLength(const std::wstring& root, const std::wstring& name, size_t length) {
    // Adds 100-character folders (101 with the separator) while more than 101 characters remain,
    // then one final folder of the remainder. For example, root 30, name 1 and length 259: left
    // 227, then 126, then 25, giving 30+101+101+26+1 = 259. The length must leave left at least 1.
    std::wstring path = root;
    size_t left = length - root.size() - name.size() - 1;
    while (left > 101) {
        path += std::wstring(100, L'd') + L"\\";
        CreateDirectoryW(path.c_str(), nullptr);
        left -= 101;
    }
    path += std::wstring(left, L'e') + L"\\";
    CreateDirectoryW(path.c_str(), nullptr);
    return path + name;
}

// The folder part of a path, including the last separator.
std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

// Targets at the path limit with names shorter and longer than a temporary name: the
// temporary path never passes the limit, stays in the target's folder while a shortened
// name fits there, and the file reaches its target.
TEST(TemporaryPath, NeverLongerThanTheTargetsLimit) {
    ScratchDir root(L"tmppath");
    for (size_t nameLength : {1, 7, 8, 9, 14, 15, 16, 40}) {
        // room is MAX_PATH-1 minus the target folder's length. With at least 8 characters of room,
        // the temporary name is min(15, room) long in the target's own folder. For example, name 9
        // at 259 leaves room 9, giving a 9-character name. With less room it goes to an ancestor
        // folder, no higher than `top`.
        for (size_t targetLength : {size_t(MAX_PATH - 1), size_t(MAX_PATH - 2), size_t(120)}) {
            SCOPED_TRACE("name " + std::to_string(nameLength) + ", target " + std::to_string(targetLength));
            const std::wstring top = root / (std::to_wstring(nameLength) + L"_" + std::to_wstring(targetLength) + L"\\");
            ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
            const std::wstring target = PathOfLength(top, std::wstring(nameLength, L'n'), targetLength);
            ASSERT_EQ(target.size(), targetLength);

            qb::ReplacementFile file;
            ASSERT_TRUE(file.Create(target, top));
            const std::wstring temp = file.path();
            EXPECT_LE(temp.size(), size_t(MAX_PATH - 1)) << Ascii(temp);
            const std::wstring tempName = temp.substr(FolderOf(temp).size());
            EXPECT_TRUE(qb::IsTemporaryName(tempName.c_str())) << Ascii(tempName);
            const size_t room = MAX_PATH - 1 - FolderOf(target).size();
            if (room >= 8) {
                EXPECT_EQ(FolderOf(temp), FolderOf(target));
                EXPECT_EQ(tempName.size(), std::min<size_t>(15, room));
            } else {
                EXPECT_LT(FolderOf(temp).size(), FolderOf(target).size());
                EXPECT_EQ(FolderOf(target).rfind(FolderOf(temp), 0), 0u) << Ascii(temp);
            }
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(file.get(), "new", 3, &written, nullptr));
            // Moving the temporary file over the target leaves only the target, holding the new
            // bytes.
            ASSERT_TRUE(file.ReplaceTarget(target));
            EXPECT_EQ(ReadBytes(target), "new");
            EXPECT_EQ(GetFileAttributesW(temp.c_str()), INVALID_FILE_ATTRIBUTES);
        }
    }
    // No folder within `top` leaves room: nothing is created.
    const std::wstring top = root / L"full\\";
    ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
    const std::wstring target = PathOfLength(top, L"n", MAX_PATH - 1);
    qb::ReplacementFile file;
    // The lowest folder allowed is the target's own folder, and that leaves only one character of
    // room, so Create fails and creates nothing.
    EXPECT_FALSE(file.Create(target, FolderOf(target)));
    EXPECT_EQ(ListTree(FolderOf(target)), std::vector<std::wstring>{});
}

TEST_F(ReaderTest, TargetWithAShortNameAtThePathLimitIsWritten) {
    const std::wstring target = PathOfLength(dir_.path(), L"a", MAX_PATH - 1);
    // Archive names use '/' separators. The first folder of the path is removed so that the reader
    // has to create the whole chain itself.
    std::wstring relative = target.substr(dir_.path().size());
    std::replace(relative.begin(), relative.end(), L'\\', L'/');
    RemoveTree(dir_ / relative.substr(0, relative.find(L'/')));  // the reader makes the folders
    OpenZip(BuildZip({File(Ascii(relative), "short name", true)}));
    EXPECT_EQ(reader_->Extract(0, Entry(0).name), kZipOk);
    reader_.reset();
    EXPECT_EQ(ReadBytes(target), "short name");
    // No leftover name containing "~qb" may remain anywhere in the tree.
    for (const std::wstring& path : ListTree(dir_.path()))
        EXPECT_EQ(path.find(L"~qb"), std::wstring::npos) << Ascii(path);
}

// Unpacks "update.zip" in `folder` into `folder` itself.
using Unpack = void (*)(const std::wstring& folder);

void UnpackWithTheLauncher(const std::wstring& folder) {
    // ExtractUpdateZip works on the current folder, so it is switched to `folder` and restored
    // afterwards.
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    ExtractUpdateZip();
    SetCurrentDirectoryW(saved);
}

void UnpackWithZlibDll(const std::wstring& folder) {
    // The DLL and its ExtractZipToDir export are looked up once and kept for every later call.
    static const auto extract = [] {
        using ExtractFn = int (*)(const wchar_t*, const wchar_t*, int);
        HMODULE dll = LoadLibraryW(L"" ZIPEXTRACT_DLL);
        return dll ? reinterpret_cast<ExtractFn>(reinterpret_cast<void*>(GetProcAddress(dll, "ExtractZipToDir")))
                   : nullptr;
    }();
    ASSERT_NE(extract, nullptr) << ZIPEXTRACT_DLL;
    const std::wstring zip = folder + L"update.zip";
    extract(zip.c_str(), folder.c_str(), 0);
    // The archive is deleted afterwards so that the listing compares only what was extracted, as
    // with the launcher.
    DeleteFileW(zip.c_str());
}

// Every size, offset and count field of a small archive at 0, at its maximum, one off and
// with its top bit set: whatever `unpack` makes of it, each file written holds exactly one
// entry's data, and nothing else is left behind. `streamedZip64`: two of the entries are
// streamed and the archive ends with zip64 end records.
void SweepHeaderFields(bool streamedZip64, Unpack unpack) {
    std::map<std::string, std::string> data;
    data["a.bin"] = std::string(10240, '\0');
    for (size_t i = 0; i < data["a.bin"].size(); ++i) data["a.bin"][i] = static_cast<char>(i * 7);
    for (int i = 0; i < 300; ++i) data["b.txt"] += "hello world ";
    uint32_t seed = 12345;
    // A linear congruential sequence gives 3000 bytes that compress poorly, unlike the repeated
    // text of b.txt and the patterned a.txt.
    for (int i = 0; i < 3000; ++i) data["c.bin"] += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    ZipItem timed = File("c.bin", data["c.bin"], true);
    timed.localExtra = UtBlock(1, {1600000000});
    std::vector<ZipItem> items = {File("a.bin", data["a.bin"], true), File("b.txt", data["b.txt"]), timed};
    if (streamedZip64) items[0].streamed = items[1].streamed = true;
    const std::string good = BuildZip(items, streamedZip64);

    struct Field {
        size_t pos, width;
    };
    std::vector<Field> fields;
    // For each occurrence of a signature, records the absolute position and width of each listed
    // field. Record types that are absent, like the zip64 ones without `streamedZip64`, add
    // nothing.
    auto each = [&](const char* signature, std::initializer_list<Field> offsets) {
        for (size_t at = good.find(signature); at != std::string::npos; at = good.find(signature, at + 4))
            for (Field f : offsets) fields.push_back({at + f.pos, f.width});
    };
    // Local header: flags, method, crc, sizes, name and extra lengths.
    each("PK\x03\x04", {{6, 2}, {8, 2}, {14, 4}, {18, 4}, {22, 4}, {26, 2}, {28, 2}});
    // Central record: the same, comment length and local header offset.
    each("PK\x01\x02", {{8, 2}, {10, 2}, {16, 4}, {20, 4}, {24, 4}, {28, 2}, {30, 2}, {32, 2}, {42, 4}});
    // End record: entry counts, directory size and offset.
    each("PK\x05\x06", {{8, 2}, {10, 2}, {12, 4}, {16, 4}});
    // Data descriptor: crc and sizes; zip64 end record: counts, directory size and offset;
    // its locator: disk, record offset and disk count.
    each("PK\x07\x08", {{4, 4}, {8, 4}, {12, 4}});
    each("PK\x06\x06", {{24, 8}, {32, 8}, {40, 8}, {48, 8}});
    each("PK\x06\x07", {{4, 4}, {8, 8}, {16, 4}});

    ScratchDir root(L"fields");
    auto unpacked = [&](const std::string& zip, const std::wstring& folder) {
        EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        WriteBytes(folder + L"update.zip", zip);
        unpack(folder);
        std::map<std::string, std::string> written;
        for (const std::wstring& path : ListTree(folder)) written[Ascii(path)] = ReadBytes(folder + path);
        RemoveTree(folder);
        return written;
    };
    // Unchanged, the archive gives every entry.
    EXPECT_EQ(unpacked(good, root / L"good\\"), data);
    int cases = 0;
    for (const Field& f : fields) {
        // The 8-byte case is written out because shifting 1 by 64 bits is undefined.
        const uint64_t max = f.width == 8 ? UINT64_MAX : (uint64_t(1) << (8 * f.width)) - 1;
        uint64_t original = 0;
        for (size_t i = 0; i < f.width; ++i) original |= uint64_t(static_cast<unsigned char>(good[f.pos + i])) << (8 * i);
        // For a 2-byte field holding 5, the values tried are 0, 65535, 65534, 6, 4 and 0x8000; any
        // value equal to the original is skipped.
        for (uint64_t value : {uint64_t(0), max, max - 1, (original + 1) & max, (original - 1) & max,
                               uint64_t(0x80) << (8 * f.width - 8)}) {
            if (value == original) continue;
            SCOPED_TRACE("offset " + std::to_string(f.pos) + " = " + std::to_string(value));
            std::string zip = good;
            for (size_t i = 0; i < f.width; ++i) zip[f.pos + i] = static_cast<char>(value >> (8 * i));
            // Missing files are allowed, since refusing an entry is fine. Each file that is
            // written must carry a known name and exactly that entry's data.
            for (const auto& [name, bytes] : unpacked(zip, root / (std::to_wstring(++cases) + L"\\"))) {
                ASSERT_TRUE(data.count(name)) << name;
                EXPECT_EQ(bytes, data[name]) << name;
            }
        }
    }
    // The lower bound shows that the signatures were actually found and the fields really swept.
    EXPECT_GT(cases, streamedZip64 ? 300 : 200);
}

TEST(HeaderFields, NoValueGetsAroundTheChecks) { SweepHeaderFields(false, UnpackWithTheLauncher); }

TEST(HeaderFields, NoValueGetsAroundZlibDll) { SweepHeaderFields(false, UnpackWithZlibDll); }

TEST(HeaderFields, NoStreamedOrZip64ValueGetsAroundTheChecks) { SweepHeaderFields(true, UnpackWithTheLauncher); }

TEST(HeaderFields, NoStreamedOrZip64ValueGetsAroundZlibDll) { SweepHeaderFields(true, UnpackWithZlibDll); }

TEST(EnsureDirectory, CreatesBaseAndParentsButNothingOutside) {
    ScratchDir outer(L"ensure");
    const std::wstring base = outer / L"base\\";
    // Separators of both kinds are accepted. The climbing path is expected to leave only x\, and
    // ".." and "" add nothing, so the listing holds just base and the folders below it.
    EnsureDirectory(base.c_str(), L"a/b\\c/");
    EnsureDirectory(base.c_str(), L"x/../../escaped/../../far");
    EnsureDirectory(base.c_str(), L"..");
    EnsureDirectory(base.c_str(), L"");
    const std::vector<std::wstring> expect = {L"base\\", L"base\\a\\", L"base\\a\\b\\", L"base\\a\\b\\c\\",
                                              L"base\\x\\"};
    EXPECT_EQ(ListTree(outer.path()), expect);
}

// The real extraction step on hostile names: the whole tree afterwards holds only files below
// the launcher folder.
TEST(HostileNames, NothingIsWrittenOutsideTheBaseFolder) {
    ScratchDir outer(L"hostile");
    const std::wstring base = outer / L"launcher\\";
    CreateDirectoryW(base.c_str(), nullptr);
    // The process id makes the marker unique, so files found under the roots can only come from
    // this run.
    const std::wstring marker = L"apply_escape_" + std::to_wstring(GetCurrentProcessId());
    const std::string m(marker.begin(), marker.end());
    std::string basePath(base.begin(), base.end());
    std::vector<ZipItem> items = {
        File("C:\\" + m + ".txt", "1"),
        File("C:/" + m + "_b.txt", "2"),
        File("\\" + m + "_c.txt", "3"),
        File("../" + m + "_d.txt", "4"),
        File("..\\..\\" + m + "_e.txt", "5"),
        File("sub/../../" + m + "_f.txt", "6"),
        File("sub\\..\\..\\" + m + "_g.txt", "7"),
        File(basePath + "..\\" + m + "_h.txt", "8"),
        File("..", "9"),
        File("sub/..", "10"),
        File("...\\" + m + "_i.txt", "11"),
        File(".. \\" + m + "_j.txt", "12"),
        File("sub/. ./" + m + "_k.txt", "13"),
        File("\\\\?\\C:\\" + m + "_l.txt", "14"),
        File(std::string(300, 'L'), "15"),
        Folder("../" + m + "_dir/"),
        Folder("ok/../../" + m + "_dir2/"),
    };
    WriteBytes(base + L"update.zip", BuildZip(items));

    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));
    ExtractUpdateZip();
    SetCurrentDirectoryW(saved);

    // The archive is removed after extraction even though many entries were refused.
    EXPECT_EQ(GetFileAttributesW((base + L"update.zip").c_str()), INVALID_FILE_ATTRIBUTES);
    for (const std::wstring& path : ListTree(outer.path()))
        EXPECT_EQ(path.rfind(L"launcher\\", 0), 0u) << Ascii(path);
    // Names starting with a drive or an absolute path must not have reached the drive root or
    // another drive's folder.
    for (const wchar_t* root : {L"C:\\", L"Z:\\tmp\\"}) {
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileW((std::wstring(root) + marker + L"*").c_str(), &fd);
        EXPECT_EQ(find, INVALID_HANDLE_VALUE) << Ascii(fd.cFileName);
        if (find != INVALID_HANDLE_VALUE) FindClose(find);
    }
    // The hostile names ended up as plain names inside.
    EXPECT_EQ(ReadBytes(base + marker + L".txt"), "1");
    EXPECT_EQ(ReadBytes(base + marker + L"_d.txt"), "4");
    EXPECT_EQ(ReadBytes(base + marker + L"_g.txt"), "7");
}

}  // namespace
