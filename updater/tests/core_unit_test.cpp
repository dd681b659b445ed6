// Configuration reader, command line, MD5 and the small conversion helpers.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "CmdLineParser.h"
#include "ConfigParser.h"
#include "UpdaterLog.h"
#include "core_testutil.h"
#include "md5.h"
#include "process_op.h"
#include "vornUtil.h"
#include "win_raii.h"

using coretest::LogTail;
using coretest::TempDir;

namespace {

// ---------------------------------------------------------------- MD5

std::string Hex(const unsigned char digest[16]) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Each byte becomes two lowercase hex digits, high half first, so 16 bytes give 32 characters;
    // for example 0x9f gives "9f".
    for (int i = 0; i < 16; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

// Feeds the message in chunks of `piece` bytes, the last one shorter, then finishes the digest.
// For example, 26 bytes in pieces of 7 are fed as 7, 7, 7 and 5. An empty message makes no Update
// call at all, only Final. `piece` must be above zero, or the index never advances.
std::string DigestInPieces(MD5_CTX& ctx, const std::string& message, size_t piece) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    for (size_t i = 0; i < message.size(); i += piece) {
        size_t n = std::min(piece, message.size() - i);
        ctx.Update(bytes + i, static_cast<uint32_t>(n));
    }
    unsigned char digest[16];
    ctx.Final(digest);
    return Hex(digest);
}

struct Md5Case {
    const char* message;
    const char* digest;
};

const Md5Case kRfc1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteWithEverySplit) {
    MD5_CTX ctx;  // one object throughout: Final must set it up again each time
    for (const Md5Case& c : kRfc1321Suite) {
        // The sizes sit around the 64-byte block: 55 and 56 are where the padding byte plus the
        // 8-byte length just fit or spill into a second block, 63/64/65 straddle one block, and
        // 1000 is longer than every message, so each is fed in one call.
        for (size_t piece : {size_t(1), size_t(3), size_t(7), size_t(55), size_t(56), size_t(63), size_t(64),
                             size_t(65), size_t(1000)}) {
            EXPECT_EQ(c.digest, DigestInPieces(ctx, c.message, piece)) << '"' << c.message << "\" in pieces of " << piece;
        }
    }
}

// Empty updates placed before and after the real data must leave the digest equal to that of "abc"
// alone.
TEST(Md5, ZeroLengthUpdateChangesNothing) {
    MD5_CTX ctx;
    const unsigned char abc[] = {'a', 'b', 'c'};
    ctx.Update(abc, 0);
    ctx.Update(abc, 3);
    ctx.Update(abc, 0);
    unsigned char digest[16];
    ctx.Final(digest);
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(digest));
}

TEST(Md5, FileDigests) {
    TempDir dir;
    const std::wstring empty = dir.path() + L"\\empty.bin";
    coretest::WriteFile(empty, "");
    // Larger than one read chunk, not a multiple of it or of 64.
    std::string big(3 * 1024 * 1024 + 77, '\0');
    // Fills the buffer with a pattern that does not repeat every 64 bytes, so misplaced or dropped
    // chunks change the digest; for example, index 7 gives (917 + 1) & 0xff = 150.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    const std::wstring bigFile = dir.path() + L"\\big.bin";
    coretest::WriteFile(bigFile, big);
    MD5_CTX reference;
    // The expected file digest is computed in memory with one Update over the whole buffer, so the
    // file routine is checked against the buffer routine rather than against a fixed value.
    const std::string bigDigest = DigestInPieces(reference, big, big.size());

    MD5_CTX ctx;  // the same object for both files
    // Zero-filled so that the strlen check shows exactly what GetFileMd5 wrote.
    char text[64] = {};
    ASSERT_TRUE(ctx.GetFileMd5(text, coretest::Narrow(empty).c_str()));
    EXPECT_STREQ("d41d8cd98f00b204e9800998ecf8427e", text);
    // Cleared between files so text left from the first digest cannot satisfy the second check.
    std::memset(text, 0, sizeof text);
    ASSERT_TRUE(ctx.GetFileMd5(text, coretest::Narrow(bigFile).c_str()));
    EXPECT_EQ(bigDigest, std::string(text));
    EXPECT_EQ(32u, std::strlen(text));
}

// On failure the output buffer must keep its old text, both for a path that does not exist and for
// a path that names a folder.
TEST(Md5, MissingFileOrFolderLeavesBufferUnchanged) {
    TempDir dir;
    MD5_CTX ctx;
    char text[64];
    std::strcpy(text, "untouched");
    EXPECT_FALSE(ctx.GetFileMd5(text, (dir.pathA() + "\\missing.zip").c_str()));
    EXPECT_STREQ("untouched", text);
    EXPECT_FALSE(ctx.GetFileMd5(text, dir.pathA().c_str()));
    EXPECT_STREQ("untouched", text);
}

// ---------------------------------------------------------------- command line

struct ParseCase {
    const wchar_t* text;
    std::vector<std::pair<std::wstring, std::wstring>> present;  // key looked up -> value
    std::vector<std::wstring> absent;
    // Row entries are checked in three steps: every `present` key must be found with its value,
    // every `absent` key must not be found, and then the count is compared.
    int size;  // expected number of entries, -1 when not checked
};

// Each row pins one parsing rule. Keys fold case and the first duplicate wins, so "-url=a -URL=b"
// keeps "a" with one entry. A quoted value keeps spaces and dashes. A dash starts an option only
// after a space or a closing quote, not after '=' or a tab. The key runs up to '=', so "-a -b=c"
// gives the key "a -b". An empty key is dropped.
const ParseCase kParseCases[] = {
    {L"-url=a -URL=b -Url=c", {{L"url", L"a"}, {L"URL", L"a"}}, {}, 1},
    {L"-k=\"a b -c=d\" -e=f", {{L"k", L"a b -c=d"}, {L"e", L"f"}}, {L"c"}, 2},
    {L"-a=\"x\"-b=2", {{L"a", L"x"}, {L"b", L"2"}}, {}, 2},
    {L"-u=http://h/x?a=b&c=-d -e=f", {{L"u", L"http://h/x?a=b&c=-d"}, {L"e", L"f"}}, {L"d"}, 2},
    {L"-k=v=w", {{L"k", L"v=w"}}, {L"v"}, 1},
    {L"-k=\"abc -e=f", {{L"k", L"abc -e=f"}}, {L"e"}, 1},
    {L"-m=1 -x", {{L"m", L"1"}, {L"x", L""}}, {}, 2},
    {L"-a -b=c", {{L"a -b", L"c"}}, {L"a", L"b"}, 1},
    {L"-k= rest -m=1", {{L"k", L""}, {L"m", L"1"}}, {L"rest"}, 2},
    {L"-k=", {{L"k", L""}}, {}, 1},
    {L"-k=\"\" -m=2", {{L"k", L""}, {L"m", L"2"}}, {}, 2},
    {L"-=v -m=1", {{L"m", L"1"}}, {L""}, 1},
    {L"-m=1 -", {{L"m", L"1"}}, {}, 1},
    {L"-a=1\t-b=2", {{L"a", L"1\t-b=2"}}, {L"b"}, 1},
    {L"- a=1", {{L" a", L"1"}}, {L"a"}, 1},
    {L"", {}, {L"url"}, 0},
    {L"no options here", {}, {}, 0},
    {L"noise before -a=1 noise -b=2", {{L"a", L"1"}, {L"b", L"2"}}, {L"noise"}, 2},
    {L"-\u00C4=1", {{L"\u00C4", L"1"}}, {L"\u00E4"}, 1},  // only A-Z fold
    {L"-", {}, {}, 0},
};

TEST(CmdLineParser, Table) {
    for (const ParseCase& c : kParseCases) {
        // Prints the input line with any failure below, since the table runs inside one test.
        SCOPED_TRACE(testing::Message() << "text: [" << coretest::Narrow(c.text) << "]");
        CCmdLineParser parser(c.text);
        for (const auto& kv : c.present) {
            auto it = parser.FindKey(kv.first);
            // ASSERT here ends the whole test at the first missing key, because dereferencing
            // end() would be invalid.
            ASSERT_NE(parser.end(), it) << "missing key [" << coretest::Narrow(kv.first) << "]";
            EXPECT_EQ(kv.second, it->second) << "key [" << coretest::Narrow(kv.first) << "]";
        }
        for (const auto& key : c.absent) {
            EXPECT_EQ(parser.end(), parser.FindKey(key)) << coretest::Narrow(key);
        }
        if (c.size >= 0) {
            EXPECT_EQ(static_cast<size_t>(c.size), parser.Options().size());
        }
    }
}

// A second Parse replaces the options of the first. Lookup by "B" still finds "b", and a null text
// gives no options.
TEST(CmdLineParser, ParseStartsAfresh) {
    CCmdLineParser parser(L"-a=1");
    parser.Parse(L"-b=2");
    EXPECT_EQ(parser.end(), parser.FindKey(L"a"));
    EXPECT_EQ(L"2", parser.GetValue(L"B"));
    CCmdLineParser none(nullptr);
    EXPECT_TRUE(none.Options().empty());
}

// ---------------------------------------------------------------- configuration

// An installation folder <tmp>\App with the updater's place <tmp>\App\temp.
class ConfigFixture : public testing::Test {
protected:
    std::wstring install() const { return dir_.path() + L"\\App"; }
    // The program path points into temp below the installation folder; the tests expect the reader
    // to look for the file beside the program first and in the folder above next.
    std::string updaterPath() const { return coretest::Narrow(install()) + "\\temp\\Updater.exe"; }
    // Wraps the body in a Product root element. The temp folder is created on every call;
    // CreateDirectoryW just fails when it already exists.
    void WriteConfig(const std::wstring& folder, const std::string& body) {
        coretest::WriteFile(folder + L"\\ProductConfig.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Product>" + body + "</Product>\n");
        ::CreateDirectoryW((install() + L"\\temp").c_str(), nullptr);
    }
    void TearDown() override {
        // Runs after failed assertions too, so keys made by a failing case are still deleted, with
        // all their subkeys.
        for (const std::wstring& key : keys_) ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    }
    // HKCU\SOFTWARE\<base>\Language with the default value `tag`; removed afterwards.
    void SetLanguage(const std::wstring& base, const char* tag) {
        const std::wstring key = L"SOFTWARE\\" + base;
        // The key is recorded before creation, so cleanup covers it even when the ASSERT below
        // stops the method.
        keys_.push_back(key);
        qb::RegKey k;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\Language").c_str(), 0, nullptr, 0,
                                                   KEY_SET_VALUE, nullptr, k.put(), nullptr));
        // A null value name sets the key's default value; the size counts the closing NUL.
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExA(k.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(tag),
                                                  static_cast<DWORD>(std::strlen(tag) + 1)));
    }
    // A per-process product name, so parallel test processes never share a key.
    std::wstring UniqueBase(const wchar_t* stem) const {
        // For example, the stem "QbLangEn" in process 4321 becomes "QbLangEn4321".
        return std::wstring(stem) + std::to_wstring(::GetCurrentProcessId());
    }

    // Fixture-owned folder; every file and folder the test makes goes below it and is deleted with
    // it.
    TempDir dir_;
    std::vector<std::wstring> keys_;
};

TEST_F(ConfigFixture, FileInParentFolderIsLoadedAndLogged) {
    WriteConfig(install(), "<CacheName>parentcache</CacheName>");
    // Created before the reader so only lines logged from here on are searched; the wait polls
    // because the line may not be in the file yet.
    LogTail log;
    ConfigParser config(updaterPath());
    EXPECT_TRUE(config.loaded);
    EXPECT_EQ(coretest::Narrow(install()) + "\\ProductConfig.xml", config.configPath);
    std::string value;
    EXPECT_TRUE(config.GetValue("CacheName", value));
    EXPECT_EQ("parentcache", value);
    EXPECT_TRUE(log.WaitFor("|INFO : product config path: " + config.configPath + "\r\n"));
}

TEST_F(ConfigFixture, FileBesideTheProgramWins) {
    WriteConfig(install(), "<CacheName>parent</CacheName>");
    WriteConfig(install() + L"\\temp", "<CacheName>beside</CacheName>");
    ConfigParser config(updaterPath());
    std::string value;
    EXPECT_TRUE(config.GetValue("CacheName", value));
    EXPECT_EQ("beside", value);
}

// Three failures: a missing file, unparsable XML, and a program path with no backslash, which
// yields no config path at all. A failed load must leave isChinese true and lookups false, and
// leave the output unchanged.
TEST_F(ConfigFixture, MissingOrBrokenFileLoadsNothing) {
    {
        ::CreateDirectoryW(install().c_str(), nullptr);
        LogTail log;
        ConfigParser config(updaterPath());
        EXPECT_FALSE(config.loaded);
        EXPECT_TRUE(config.isChinese);
        std::string value = "kept";
        EXPECT_FALSE(config.GetValue("CacheName", value));
        EXPECT_EQ("kept", value);
        EXPECT_TRUE(log.WaitFor("|ERROR : Error when load [" + config.configPath + "] error["));
    }
    {
        WriteConfig(install(), "<CacheName>x</Cache");
        ConfigParser config(updaterPath());
        EXPECT_FALSE(config.loaded);
        std::string value;
        EXPECT_FALSE(config.GetValue("CacheName", value));
    }
    {
        ConfigParser config("NoBackslash.exe");
        EXPECT_FALSE(config.loaded);
        EXPECT_TRUE(config.configPath.empty());
    }
}

// Only an element holding plain text is found. An empty element, one led by a comment and one
// holding a child all count as missing. CDATA and entities are decoded, whitespace is kept, the
// first of duplicate elements wins, and names match with case, so "launchname" is separate.
TEST_F(ConfigFixture, ElementTexts) {
    WriteConfig(install(),
                "<CacheName></CacheName><LaunchName>first.exe</LaunchName><LaunchName>second.exe</LaunchName>"
                "<ProgName>  spaced name  </ProgName><Cdata><![CDATA[a<b]]></Cdata>"
                "<Commented><!-- c -->text</Commented><Nested><x>1</x></Nested><Entity>a&amp;b</Entity>"
                "<launchname>lower.exe</launchname>");
    ConfigParser config(updaterPath());
    ASSERT_TRUE(config.loaded);
    struct {
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {"CacheName", false, ""},     {"Missing", false, ""},        {"LaunchName", true, "first.exe"},
        {"ProgName", true, "  spaced name  "}, {"Cdata", true, "a<b"}, {"Commented", false, ""},
        {"Nested", false, ""},        {"Entity", true, "a&b"},       {"launchname", true, "lower.exe"},
    };
    for (const auto& c : cases) {
        std::string value;
        EXPECT_EQ(c.found, config.GetValue(c.name, value)) << c.name;
        EXPECT_EQ(c.value, value) << c.name;
    }
    // A failed lookup, whether for an absent or an empty element, must not overwrite the caller's
    // string.
    std::string kept = "kept";
    config.GetValue("Missing", kept);
    EXPECT_EQ("kept", kept);
    config.GetValue("CacheName", kept);
    EXPECT_EQ("kept", kept);
}

// A cache name is refused when it contains a slash, a backslash or a colon, or is exactly "." or
// ".."; then the name is empty and the refused text is reported. Dots inside a name such as
// "..x.y" and surrounding spaces are allowed; a missing or empty element gives an empty name with
// nothing refused.
TEST_F(ConfigFixture, CacheNameMustBeAPlainName) {
    const struct {
        const char* element;
        const char* name;     // what GetCacheName gives
        const char* refused;  // what it reports as refused
    } cases[] = {
        {"<CacheName>cache</CacheName>", "cache", ""},
        {"<CacheName>..x.y</CacheName>", "..x.y", ""},
        {"<CacheName> spaced </CacheName>", " spaced ", ""},
        {"", "", ""},
        {"<CacheName></CacheName>", "", ""},
        {"<CacheName>..\\..\\x</CacheName>", "", "..\\..\\x"},
        {"<CacheName>../x</CacheName>", "", "../x"},
        {"<CacheName>a\\b</CacheName>", "", "a\\b"},
        {"<CacheName>C:x</CacheName>", "", "C:x"},
        {"<CacheName>.</CacheName>", "", "."},
        {"<CacheName>..</CacheName>", "", ".."},
    };
    for (const auto& c : cases) {
        WriteConfig(install(), c.element);
        ConfigParser config(updaterPath());
        ASSERT_TRUE(config.loaded) << c.element;
        std::string refused;
        EXPECT_EQ(c.name, GetCacheName(config, &refused)) << c.element;
        EXPECT_EQ(c.refused, refused) << c.element;
        // Calling without the refusal pointer must give the same name.
        EXPECT_EQ(c.name, GetCacheName(config)) << c.element;
    }
}

TEST_F(ConfigFixture, LongValuesAreRefusedNotCut) {
    // 511 characters are the longest value accepted; 512 are refused outright rather than cut
    // short, and the output stays empty.
    const std::string fits(511, 'v');
    const std::string tooLong(512, 'w');
    WriteConfig(install(), "<Fits>" + fits + "</Fits><TooLong>" + tooLong + "</TooLong>");
    ConfigParser config(updaterPath());
    std::string value;
    EXPECT_TRUE(config.GetValue("Fits", value));
    EXPECT_EQ(fits, value);
    value.clear();
    EXPECT_FALSE(config.GetValue("TooLong", value));
    EXPECT_TRUE(value.empty());
}

// The worker, the pipe server and the window read the one reader at the same time; entity
// text is what tinyxml2 decodes on first access.
TEST_F(ConfigFixture, ConcurrentReadsOfAFreshReaderAgree) {
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "<V" + std::to_string(i) + ">a&amp;b&lt;" + std::to_string(i) + "&gt;</V" + std::to_string(i) + ">";
    WriteConfig(install(), body);
    for (int round = 0; round < 20; ++round) {
        ConfigParser config(updaterPath());
        ASSERT_TRUE(config.loaded);
        std::atomic<int> wrong{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 8; ++t) {
            readers.emplace_back([&config, &wrong, t] {
                for (int k = 0; k < 40; ++k) {
                    // Threads start at different elements and wrap around; for example thread 3
                    // reads V15 to V39, then V0 to V14.
                    const int i = (k + t * 5) % 40;
                    std::string value;
                    if (!config.GetValue("V" + std::to_string(i), value) ||
                        value != "a&b<" + std::to_string(i) + ">")
                        ++wrong;
                }
            });
        }
        for (std::thread& reader : readers) reader.join();
        EXPECT_EQ(0, wrong.load()) << "round " << round;
    }
}

TEST_F(ConfigFixture, OverlongPathsAreRefused) {
    // A configuration file that is there, but whose path does not fit 260 bytes, is refused
    // (error 4, could not be opened) rather than reported missing (error 3).
    const std::wstring deep = dir_.path() + L"\\" + std::wstring(260 - dir_.path().size(), L'd');
    coretest::WriteFile(deep + L"\\ProductConfig.xml", "<Product><CacheName>deep</CacheName></Product>");
    // "<Product><CacheName>" is 20 characters, so the four after it must read "deep"; this proves
    // the file really exists before the reader is tried.
    ASSERT_EQ("deep", coretest::ReadFileBytes(deep + L"\\ProductConfig.xml").substr(20, 4));
    LogTail log;
    // Not beside the program (its folder "sub" is missing), so the parent's file is the candidate.
    ConfigParser config(coretest::Narrow(deep) + "\\sub\\Updater.exe");
    EXPECT_FALSE(config.loaded);
    EXPECT_EQ(coretest::Narrow(deep) + "\\ProductConfig.xml", config.configPath);
    EXPECT_TRUE(log.WaitFor("|ERROR : Error when load [" + config.configPath + "] error[4]"));

    // A LaunchName that cannot make a 260-byte pipe name gives no name at all.
    WriteConfig(install(), "<LaunchName>" + std::string(300, 'L') + "</LaunchName>");
    ConfigParser longName(updaterPath());
    // 300 characters cannot form a pipe name of 260 bytes, so the name must be empty rather than
    // truncated.
    EXPECT_EQ("", vorn::LauncherPipeName(longName));
    WriteConfig(install(), "<LaunchName>" + std::string(256, 'L') + "</LaunchName>");
    ConfigParser fits(updaterPath());
    // 256 characters plus "LU_" make 259, which still fits with the closing NUL.
    EXPECT_EQ("LU_" + std::string(256, 'L'), vorn::LauncherPipeName(fits));
}

// ProgName is written with ".exe" and the key is created without it, so the reader is expected to
// drop that extension. A tag list containing zh in any case means Chinese, a list of only en-US
// means not, and an unknown tag or no key at all keeps the Chinese default.
TEST_F(ConfigFixture, LanguageValue) {
    struct {
        const wchar_t* stem;
        const char* tag;  // nullptr: no key at all
        bool chinese;
    } cases[] = {
        {L"QbLangBoth", "en-US,zh-CN", true}, {L"QbLangEn", "EN-us", false}, {L"QbLangZh", "ZH-cn", true},
        {L"QbLangNone", "fr-FR", true},       {L"QbLangMissing", nullptr, true},
    };
    for (const auto& c : cases) {
        const std::wstring base = UniqueBase(c.stem);
        if (c.tag != nullptr) SetLanguage(base, c.tag);
        WriteConfig(install(), "<ProgName>" + coretest::Narrow(base) + ".exe</ProgName>");
        ConfigParser config(updaterPath());
        EXPECT_EQ(c.chinese, config.isChinese) << coretest::Narrow(base) << " " << (c.tag ? c.tag : "(no key)");
    }
}

TEST_F(ConfigFixture, ShortProgNameIsUsedWhole) {
    // Three characters: nothing is cut off for the key name.
    const std::wstring base = L"q" + std::to_wstring(::GetCurrentProcessId() % 100);
    SetLanguage(base, "en-US");
    WriteConfig(install(), "<ProgName>" + coretest::Narrow(base) + "</ProgName>");
    ConfigParser config(updaterPath());
    EXPECT_FALSE(config.isChinese);
}

TEST(TextConversion, BoundsAndNulls) {
    wchar_t wide[8];
    // A null source fails and still leaves an empty string in the buffer.
    EXPECT_FALSE(AnsiToWide(nullptr, wide, 8));
    EXPECT_EQ(L'\0', wide[0]);
    EXPECT_TRUE(AnsiToWide("abc", wide, 4));
    EXPECT_STREQ(L"abc", wide);
    // A capacity of 4 fits "abc" plus NUL but not "abcd"; the failure clears the buffer.
    EXPECT_FALSE(AnsiToWide("abcd", wide, 4));  // the NUL does not fit
    EXPECT_EQ(L'\0', wide[0]);
    EXPECT_FALSE(AnsiToWide("", wide, 8));
    // Code page 936, whatever the system's ANSI code page: 0xD6 0xD0 is U+4E2D.
    EXPECT_TRUE(AnsiToWide("\xD6\xD0", wide, 8));
    EXPECT_STREQ(L"\u4E2D", wide);

    char ansi[kConfigValueBufSize];
    std::strcpy(ansi, "untouched");
    // Unlike AnsiToWide, a null source leaves the buffer's old text in place.
    EXPECT_FALSE(Utf8ToAnsi(nullptr, ansi));
    EXPECT_STREQ("untouched", ansi);
    EXPECT_TRUE(Utf8ToAnsi("plain", ansi));
    EXPECT_STREQ("plain", ansi);
    EXPECT_FALSE(Utf8ToAnsi("", ansi));

    // Empty input converts to empty output with no failure, unlike the fixed-buffer helpers above.
    EXPECT_EQ(L"", LocaleToWide(""));
    EXPECT_EQ("", WideToLocale(L""));
    EXPECT_EQ(L"msg1:0", LocaleToWide("msg1:0"));
    EXPECT_EQ("LU_x.exe", WideToLocale(L"LU_x.exe"));
}

// ---------------------------------------------------------------- description

class DescriptionFixture : public ConfigFixture {
protected:
    // The default updater folder need not exist; only the text of the path is used to derive the
    // defaults.
    ZipDwCfg Parse(const std::wstring& text, const std::wstring& exeDir = L"D:\\Prog\\App\\temp\\") {
        return parseZipConf(text, exeDir, *config_);
    }
    void SetUp() override {
        // The reader is built after the file is written, which is why it is held through a pointer
        // instead of being a plain member.
        WriteConfig(install(), "<LaunchName>qlaunch.exe</LaunchName>");
        config_ = std::make_unique<ConfigParser>(updaterPath());
    }
    std::unique_ptr<ConfigParser> config_;
};

long long NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "<prefix>?<seconds>" with the seconds close to now.
void ExpectUrl(const std::string& prefix, const std::string& url) {
    // The URL must start with the prefix followed by '?'; with an empty prefix it must start with
    // '?' itself.
    ASSERT_EQ(0u, url.compare(0, prefix.size() + 1, prefix + "?")) << url;
    const std::string digits = url.substr(prefix.size() + 1);
    ASSERT_FALSE(digits.empty());
    ASSERT_EQ(std::string::npos, digits.find_first_not_of("0123456789")) << url;
    // A leading zero would mean the appended number is not a plain seconds count.
    EXPECT_NE('0', digits[0]);
    EXPECT_LE(std::llabs(std::stoll(digits) - NowSeconds()), 60);  // now, give or take a busy minute
}

// With no options, the zip lies in the updater folder, files unpack two folders above it
// (D:\Prog\), and the client is the LaunchName in the folder above it.
TEST_F(DescriptionFixture, Defaults) {
    for (const wchar_t* text : {L"", L"nothing to see"}) {
        ZipDwCfg cfg = Parse(text);
        ExpectUrl("", cfg.url);
        EXPECT_EQ(L"D:\\Prog\\App\\temp\\update.zip", cfg.zipPath.wstring());
        EXPECT_EQ("", cfg.md5);
        EXPECT_EQ("", cfg.pageCallParam);
        EXPECT_EQ(0, cfg.forcedUpdate);
        EXPECT_EQ(L"", cfg.currentVersion);
        EXPECT_EQ(L"", cfg.newVersion);
        EXPECT_TRUE(cfg.promptBeforeUpdate);
        EXPECT_FALSE(cfg.promptNoUpdate);
        EXPECT_TRUE(cfg.runAfterInstall);
        EXPECT_EQ(L"D:\\Prog\\", cfg.unzipFolder.wstring());
        EXPECT_EQ(L"D:\\Prog\\App\\qlaunch.exe", cfg.clientExePath.wstring());
    }
}

// With the updater just below the drive root there is no folder two levels up, so the unpack
// folder is empty.
TEST_F(DescriptionFixture, UpdaterBelowDriveRoot) {
    ZipDwCfg cfg = Parse(L"-url=http://h/u.zip", L"D:\\temp\\");
    EXPECT_EQ(L"", cfg.unzipFolder.wstring());
    EXPECT_EQ(L"D:\\qlaunch.exe", cfg.clientExePath.wstring());
    EXPECT_EQ(L"D:\\temp\\update.zip", cfg.zipPath.wstring());
}

// Without a LaunchName the client path is only the installation folder with its trailing
// backslash.
TEST_F(DescriptionFixture, NoLaunchNameLeavesInstallationFolder) {
    WriteConfig(install(), "<CacheName>c</CacheName>");
    ConfigParser bare(updaterPath());
    ZipDwCfg cfg = parseZipConf(L"", L"D:\\Prog\\App\\temp\\", bare);
    EXPECT_EQ(L"D:\\Prog\\App\\", cfg.clientExePath.wstring());
}

// Keys match without case ("MD5"), the URL keeps its own query and dashes, and "?seconds" is still
// appended after it.
TEST_F(DescriptionFixture, Values) {
    ZipDwCfg cfg = Parse(L"-url=http://h/u.zip?x=1&y=-2 -MD5=ABCdef0123 -pagecallparam=\"a b=c\" "
                         L"-forcedupdate=1");
    ExpectUrl("http://h/u.zip?x=1&y=-2", cfg.url);
    EXPECT_EQ("ABCdef0123", cfg.md5);
    EXPECT_EQ("a b=c", cfg.pageCallParam);
    EXPECT_EQ(1, cfg.forcedUpdate);
}

// Leading commas are skipped, the first token is the current version, and everything after the
// next comma is the new one. For example, ",,1.0,2.0,3" gives "1.0" and "2.0,3"; spaces are kept.
TEST_F(DescriptionFixture, VersionTokens) {
    struct {
        const wchar_t* value;
        const wchar_t* current;
        const wchar_t* next;
    } cases[] = {
        {L"1.0,2.0", L"1.0", L"2.0"},   {L",,1.0,2.0,3", L"1.0", L"2.0,3"}, {L"1.0", L"1.0", L""},
        {L",,,", L"", L""},            {L"1.0,", L"1.0", L""},            {L" 1,1 ", L" 1", L"1 "},
        {L"1.0,1.0", L"1.0", L"1.0"},
    };
    for (const auto& c : cases) {
        ZipDwCfg cfg = Parse(std::wstring(L"-version_info=\"") + c.value + L"\"");
        EXPECT_EQ(c.current, cfg.currentVersion) << coretest::Narrow(c.value);
        EXPECT_EQ(c.next, cfg.newVersion) << coretest::Narrow(c.value);
    }
}

// forcedupdate reads leading digits after spaces and a sign and clamps to the int32 range, so
// "2abc" gives 2 and "abc" gives 0. An empty prompt_before_update keeps true, while "0" and
// non-numbers give false; among these rows only prompt_no_update=1 turns it on.
TEST_F(DescriptionFixture, NumbersAndPrompts) {
    struct {
        const wchar_t* text;
        int32_t forced;
        bool before;
        bool noUpdate;
    } cases[] = {
        {L"-forcedupdate=-1", -1, true, false},
        {L"-forcedupdate=2abc", 2, true, false},
        {L"-forcedupdate=abc", 0, true, false},
        {L"-forcedupdate=\" +7\"", 7, true, false},
        {L"-forcedupdate=99999999999", INT32_MAX, true, false},
        {L"-forcedupdate=-99999999999", INT32_MIN, true, false},
        {L"-prompt_before_update=", 0, true, false},
        {L"-prompt_before_update=0", 0, false, false},
        {L"-prompt_before_update=abc", 0, false, false},
        {L"-prompt_before_update=3 -prompt_no_update=1", 0, true, true},
        {L"-prompt_no_update=", 0, true, false},
        {L"-prompt_no_update=0", 0, true, false},
        {L"-prompt_no_update=-4", 0, true, false},
    };
    for (const auto& c : cases) {
        ZipDwCfg cfg = Parse(c.text);
        EXPECT_EQ(c.forced, cfg.forcedUpdate) << coretest::Narrow(c.text);
        EXPECT_EQ(c.before, cfg.promptBeforeUpdate) << coretest::Narrow(c.text);
        EXPECT_EQ(c.noUpdate, cfg.promptNoUpdate) << coretest::Narrow(c.text);
    }
}

TEST_F(DescriptionFixture, ExistingPathsAreTakenElseDefaults) {
    // The '&' in the folder name checks that the log doubles it.
    const std::wstring folder = dir_.path() + L"\\out&put";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = dir_.path() + L"\\client.exe";
    coretest::WriteFile(file, "MZ");
    LogTail log;
    ZipDwCfg cfg = Parse(L"-extractpath=\"" + folder + L"\" -clientexe=\"" + file + L"\"");
    // Paths that exist are taken as given, without a trailing backslash being added.
    EXPECT_EQ(folder, cfg.unzipFolder.wstring());
    EXPECT_EQ(file, cfg.clientExePath.wstring());
    const std::string escaped = coretest::Narrow(dir_.path()) + "\\out&&put";
    EXPECT_TRUE(log.WaitFor("|INFO : client UnZip Dic: \"" + escaped + "\"\r\n"));
    EXPECT_TRUE(log.WaitFor("|INFO : clientExe Path: \"" + coretest::Narrow(file) + "\"\r\n"));

    // A file given as extractpath is taken unchanged; missing paths fall back.
    cfg = Parse(L"-extractpath=\"" + file + L"\" -clientexe=\"" + dir_.path() + L"\\missing.exe\"");
    EXPECT_EQ(file, cfg.unzipFolder.wstring());
    EXPECT_EQ(L"D:\\Prog\\App\\qlaunch.exe", cfg.clientExePath.wstring());
    cfg = Parse(L"-extractpath=\"" + dir_.path() + L"\\nowhere\"");
    EXPECT_EQ(L"D:\\Prog\\", cfg.unzipFolder.wstring());
}

TEST_F(DescriptionFixture, LogLines) {
    LogTail log;
    Parse(L"-md5=abc -url=u -prompt_no_update=1", L"C:\\I\\temp\\");
    const char* lines[] = {
        "|INFO : cmdline: -md5=abc -url=u -prompt_no_update=1\r\n",
        "|INFO : zipPath: C:\\I\\temp\\update.zip\r\n",
        "|INFO : zipMd5: abc\r\n",
        "|INFO : client UnZip Dic: \"C:\\\"\r\n",
        "|INFO : clientExe Path: \"C:\\I\\qlaunch.exe\"\r\n",
        "|INFO : prompt_before_update: 1\r\n",
        "|INFO : prompt_no_update: 1\r\n",
    };
    // Waiting for the last line first means all seven have been written before the text is read
    // once.
    ASSERT_TRUE(log.WaitFor(lines[6]));
    const std::string text = log.Read();
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = text.find(line, at);
        ASSERT_NE(std::string::npos, found) << "missing or out of order: " << line << "\nlog:\n" << text;
        // The next search starts where this line was found, so the lines must appear in this
        // order.
        at = found;
    }
    // Lines look like "2026-12-15 16:11:05,684|CmdLineParser.cpp|151|INFO : ...".
    size_t start = text.rfind('\n', text.find("cmdline: ")) + 1;
    const std::string line = text.substr(start, text.find("\r\n", start) - start);
    // "YYYY-MM-DD hh:mm:ss" is 19 characters, then ',' and three millisecond digits, so '|' falls
    // at index 23.
    EXPECT_EQ(',', line[19]) << line;
    EXPECT_EQ('|', line[23]) << line;
    EXPECT_EQ(0u, line.find_first_of("0123456789"));
    EXPECT_NE(std::string::npos, line.find("|CmdLineParser.cpp|")) << line;
}

// ---------------------------------------------------------------- processes and folders

TEST(ProcessOp, FindsByWholeFileNameWithoutCase) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name = self;
    // Keeps only the file name, so the search is given a bare name such as "CORE_UNIT_TEST.EXE".
    name = name.substr(name.rfind(L'\\') + 1);
    std::string upper = coretest::Narrow(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(0u, FindProcess_ByName(upper));
    // Dropping ".EXE", adding a character and an empty name must all fail, so only a whole name
    // matches.
    EXPECT_EQ(0u, FindProcess_ByName(upper.substr(0, upper.size() - 4)));  // without ".EXE"
    EXPECT_EQ(0u, FindProcess_ByName(upper + "X"));
    EXPECT_EQ(0u, FindProcess_ByName(""));
}

TEST(ProcessOp, ExeDirEndsWithBackslash) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring full = self;
    // The expected folder keeps the final backslash of the module path.
    EXPECT_EQ(full.substr(0, full.rfind(L'\\') + 1), GetExeDir());
}

TEST(UpdaterLog, FileUnderLocalAppData) {
    const std::string file = UpdaterLogFile();
    char appData[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, appData)));
    const std::string folder = std::string(appData) + "\\tevr\\log\\qbcore_tests\\Updater";
    EXPECT_EQ(folder, UpdaterLogFolder());
    ASSERT_EQ(0u, file.find(folder + "\\")) << file;
    // "YYYY-MM-DD_hh-mm-ss.log"
    const std::string name = file.substr(folder.size() + 1);
    // "YYYY-MM-DD_hh-mm-ss" is 19 characters and ".log" adds 4, giving 23.
    ASSERT_EQ(23u, name.size()) << name;
    EXPECT_EQ(".log", name.substr(19));
    EXPECT_EQ('_', name[10]);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(file.c_str()));
}

TEST(UpdaterLog, LinesFromManyThreads) {
    LogTail log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // The wide string is streamed into the line and must come out as the plain "w".
            for (int i = 0; i < 50; ++i) LOG(INFO) << "thread line " << t << "-" << i << " " << std::wstring(L"w");
        });
    }
    for (auto& th : threads) th.join();
    const std::string text = log.Read();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 50; ++i) {
            const std::string line = "|INFO : thread line " + std::to_string(t) + "-" + std::to_string(i) + " w\r\n";
            // Each line must appear whole; lines from two threads running into each other would
            // break the match.
            EXPECT_NE(std::string::npos, text.find(line)) << line;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The log is set up before any test runs, so tests that read the log find a file to tail.
    InitUpdaterLog();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
