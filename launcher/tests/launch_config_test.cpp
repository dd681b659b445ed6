// The launcher's own elements read from a loaded ProductConfig.xml.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ConfigParser.h"
#include "LaunchConfig.h"

namespace {

// Collects what one ReadLaunchConfig call gives back: its return value in ok, the settings it
// filled in, and the argument names it chose.
struct Read {
    bool ok = false;
    LaunchConfig config;
    std::vector<std::wstring> args;
};

// The result of Parse is not checked, so ok reflects only what ReadLaunchConfig returns for the
// document as it was left, including one with no root element.
Read ReadXml(const char* xml) {
    tinyxml2::XMLDocument doc;
    doc.Parse(xml);
    Read r;
    r.ok = ReadLaunchConfig(doc, r.config, r.args);
    return r;
}

using Args = std::vector<std::wstring>;

}  // namespace

// Item elements count only when Value is "true", and they keep document order, so "-b" drops out
// between "-a" and "-c". The UTF-8 bytes in the shortcut elements should come back as one UTF-16
// character each.
TEST(LaunchConfig, ReadsEverySettingAndTheEnabledItems) {
    Read r = ReadXml(
        "<Product><ProgName>Client.exe</ProgName><Protocol>quorclass</Protocol><Pipe>qpipe</Pipe>"
        "<shortcut_cn>\xe4\xb8\xad</shortcut_cn><shortcut_en>Old</shortcut_en>"
        "<shortcut_new_cn>\xe6\x96\xb0</shortcut_new_cn><shortcut_new_en>New</shortcut_new_en>"
        "<Args><Item Name=\"-a\" Value=\"true\"/><Item Name=\"-b\" Value=\"false\"/><Item Name=\"-c\" Value=\"true\"/>"
        "</Args></Product>");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.config.ProgName, L"Client.exe");
    EXPECT_EQ(r.config.Protocol, L"quorclass");
    EXPECT_EQ(r.config.Pipe, L"qpipe");
    EXPECT_EQ(r.config.shortcut_cn, L"\x4e2d");
    EXPECT_EQ(r.config.shortcut_en, L"Old");
    EXPECT_EQ(r.config.shortcut_new_cn, L"\x65b0");
    EXPECT_EQ(r.config.shortcut_new_en, L"New");
    EXPECT_EQ(r.args, (Args{L"-a", L"-c"}));
}

// Setting elements match their names in any case. Args, Item, Name and Value must match exactly,
// and Value must be exactly "true" with no blank or capital. Items without a name or with an empty
// name are skipped, and repeated names are all kept. Only Item children directly under the first
// Args are read, even when that Args holds only text.
TEST(LaunchConfig, SettingNamesIgnoreCaseArgsNamesDoNot) {
    const struct {
        const char* body;
        const wchar_t* progName;
        Args args;
    } cases[] = {
        {"<PROGNAME>A.exe</PROGNAME>", L"A.exe", {}},
        {"<progname>A.exe</progname><PIPE>p</PIPE>", L"A.exe", {}},
        {"<args><Item Name=\"-x\" Value=\"true\"/></args>", L"", {}},
        {"<Args><item Name=\"-x\" Value=\"true\"/></Args>", L"", {}},
        {"<Args><Item name=\"-x\" Value=\"true\"/></Args>", L"", {}},
        {"<Args><Item Name=\"-x\" value=\"true\"/></Args>", L"", {}},
        {"<Args><Item Name=\"-x\" Value=\"True\"/></Args>", L"", {}},
        {"<Args><Item Name=\"-x\" Value=\"true \"/></Args>", L"", {}},
        {"<Args><Item Name=\"-x\"/></Args>", L"", {}},
        {"<Args><Item Name=\"\" Value=\"true\"/><Item Value=\"true\"/></Args>", L"", {}},
        {"<Args><Item Name=\"-x\" Value=\"true\"/><Item Name=\"-y\" Value=\"true\"/><Item Name=\"-x\" "
         "Value=\"true\"/></Args>",
         L"", {L"-x", L"-y", L"-x"}},
        {"<Args><Group><Item Name=\"-deep\" Value=\"true\"/></Group></Args>", L"", {}},
        {"<Args>text</Args><Args><Item Name=\"-second\" Value=\"true\"/></Args>", L"", {}},
    };
    for (const auto& c : cases) {
        // The body is wrapped in a root named "r", so the root's own name plays no part in the
        // lookup.
        std::string xml = std::string("<r>") + c.body + "</r>";
        Read r = ReadXml(xml.c_str());
        EXPECT_TRUE(r.ok) << c.body;
        EXPECT_EQ(r.config.ProgName, c.progName) << c.body;
        EXPECT_EQ(r.args, c.args) << c.body;
    }
}

// A later element replaces an earlier value only when it yields a non-empty value. A ProgName that
// begins with a comment or a child element yields nothing, while CDATA counts as text. Blanks are
// kept as they are, and only children of the root are read.
TEST(LaunchConfig, LastNonEmptyValueWins) {
    const struct {
        const char* body;
        const wchar_t* progName;
    } cases[] = {
        {"<ProgName>a.exe</ProgName><ProgName>b.exe</ProgName>", L"b.exe"},
        {"<ProgName>a.exe</ProgName><ProgName></ProgName><ProgName/>", L"a.exe"},
        {"<ProgName>a.exe</ProgName><ProgName><!--c-->b.exe</ProgName>", L"a.exe"},
        {"<ProgName>a.exe</ProgName><ProgName><b/>b.exe</ProgName>", L"a.exe"},
        {"<ProgName><![CDATA[c.exe]]></ProgName>", L"c.exe"},
        {"<ProgName> spaced </ProgName>", L" spaced "},
        {"<Group><ProgName>deep.exe</ProgName></Group>", L""},
    };
    for (const auto& c : cases) {
        std::string xml = std::string("<anything>") + c.body + "</anything>";
        Read r = ReadXml(xml.c_str());
        EXPECT_TRUE(r.ok) << c.body;
        EXPECT_EQ(r.config.ProgName, c.progName) << c.body;
    }
}

// Without a root element ReadLaunchConfig returns false and writes neither the config nor the
// arguments. Any root, even an empty one, makes it return true.
TEST(LaunchConfig, DocumentWithoutElementLeavesEverythingUnchanged) {
    for (const char* xml : {"", "<!-- only a comment -->", "<?xml version=\"1.0\"?>"}) {
        tinyxml2::XMLDocument doc;
        doc.Parse(xml);
        LaunchConfig config;
        config.ProgName = L"kept.exe";
        Args args{L"-kept"};
        EXPECT_FALSE(ReadLaunchConfig(doc, config, args)) << xml;
        EXPECT_EQ(config.ProgName, L"kept.exe");
        EXPECT_EQ(args, Args{L"-kept"});
    }
    // A root without settings is still a configuration.
    EXPECT_TRUE(ReadXml("<root/>").ok);
}

// The limit is counted in UTF-16 units, not bytes: 259 units are kept and 260 are refused. For
// example, 259 three-byte characters make 777 bytes but only 259 units, so they are kept. 258
// letters plus one four-byte character make 258 + 2 = 260 units, so they are refused.
TEST(LaunchConfig, ValuesLongerThanTheBufferAreRefused) {
    const struct {
        std::string value;
        size_t expectedLength;  // UTF-16 characters kept; 0 = refused
    } cases[] = {
        {std::string(259, 'a'), 259},
        {std::string(260, 'a'), 0},
        {std::string(5000, 'a'), 0},
        {[] {
             std::string s;
             for (int i = 0; i < 259; ++i) s += "\xe4\xb8\xad";  // 259 characters, 777 bytes
             return s;
         }(),
         259},
        {std::string(258, 'a') + "\xf0\x9f\x98\x80", 0},  // a surrogate pair makes it 260
    };
    for (const auto& c : cases) {
        // The same value goes into a second Pipe and into an Item name. A refused Pipe leaves the
        // earlier "keep" in place, and a refused name adds no argument.
        std::string xml = "<r><Pipe>keep</Pipe><Pipe>" + c.value + "</Pipe><Args><Item Name=\"" + c.value +
                          "\" Value=\"true\"/></Args></r>";
        Read r = ReadXml(xml.c_str());
        ASSERT_TRUE(r.ok);
        if (c.expectedLength == 0) {
            EXPECT_EQ(r.config.Pipe, L"keep") << c.value.size();
            EXPECT_TRUE(r.args.empty());
        } else {
            EXPECT_EQ(r.config.Pipe.size(), c.expectedLength);
            ASSERT_EQ(r.args.size(), 1u);
            EXPECT_EQ(r.args[0].size(), c.expectedLength);
        }
    }
}

// A null text returns false and leaves the buffer untouched. An empty text also returns false, but
// it writes an empty string into the buffer.
TEST(LaunchConfig, Utf8ToWideNullLeavesBufferAlone) {
    wchar_t buffer[kLaunchValueChars] = {L'x', 0};
    EXPECT_FALSE(Utf8ToWide(nullptr, buffer));
    EXPECT_EQ(buffer[0], L'x');
    EXPECT_FALSE(Utf8ToWide("", buffer));
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_TRUE(Utf8ToWide("\xe4\xb8\xad", buffer));
    EXPECT_EQ(std::wstring(buffer), L"\x4e2d");
}

TEST(LaunchConfig, ReadsFromTheDocumentConfigParserLoaded) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The folder name carries the process id, so test runs in separate processes do not share a
    // folder.
    std::filesystem::path dir = std::filesystem::path(temp) / ("launchcfg_" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "ProductConfig.xml", std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config><ProgName>c.exe</ProgName>"
               "<Args><Item Name=\"-z\" Value=\"true\"/></Args></Config>";
    }
    // The parser is given an exe path that does not exist, and it loads the ProductConfig.xml file
    // that sits in that path's folder.
    ConfigParser parser((dir / "quorlaunch.exe").string());
    LaunchConfig config;
    Args args;
    EXPECT_TRUE(ReadLaunchConfig(parser, config, args));
    EXPECT_EQ(config.ProgName, L"c.exe");
    EXPECT_EQ(args, Args{L"-z"});
    std::filesystem::remove_all(dir);
}
