// Reading the patch manifest: the text table of reading rules and edge cases
// (every failure with its exact text and position), and read_manifest over
// archives made by make_fixtures.py.
#include <gtest/gtest.h>

#include <filesystem>

#include "upk_tools.h"

namespace fs = std::filesystem;
using namespace skarvelion_launcher;
using upk_tools::Manifest;
using upk_tools::PatchInfo;

namespace {

// One reading case: the text goes to parse_manifest as it stands, and a non-null error must equal
// the whole returned text, position included.
struct Row {
  const char* text;
  const char* error;  // nullptr: reads as `want`
  // Defaults to an empty Manifest; a row's {{kA}} builds one whose patches hold a single kA.
  Manifest want = {};
};

// Fields in the order file_hash, patch_file, upk_file, as the rows that read an object and a
// three-string array to the same value show.
const PatchInfo kA{"h", "p", "u"};
const std::string kHash(64, 'a');

}  // namespace

// The rows pin the accepted shapes: the manifest may be an object with a patches key or a
// one-element array, and each patch an object or a three-string array in field order. Keys match
// only in exact case, unknown ones are skipped however deeply nested, and each field may appear
// once. Positions are 1-based columns at the last character read: in {"x":1}, seven characters
// long, the missing patches is reported at column 7, the closing brace; empty input and a raw
// newline inside a string report column 0.
TEST(ManifestText, TableOfReadings) {
  // Numbers in type errors are shown as read: 1e2 becomes floating point 100.0, -0 becomes -0.0,
  // and an integer beyond 64 bits such as 18446744073709551616 falls back to a floating point
  // value. A leading byte-order mark is not skipped and fails as an expected value at column 1. An
  // array with a fourth element fails as trailing characters at that element.
  const Row rows[] = {
      // Shapes that read.
      {R"({"patches":[]})", nullptr, {}},
      {R"({"patches":[{"file_hash":"h","patch_file":"p","upk_file":"u"}]})", nullptr, {{kA}}},
      {R"({"patches":[{"upk_file":"u","patch_file":"p","file_hash":"h"}]})", nullptr, {{kA}}},
      {R"({"patches":[["h","p","u"]]})", nullptr, {{kA}}},
      {R"([[["h","p","u"],{"file_hash":"h","patch_file":"p","upk_file":"u"}]])", nullptr, {{kA, kA}}},
      {R"([[]])", nullptr, {}},
      {" \t\r\n{ \"patches\" : [ ] } \n\t\r ", nullptr, {}},
      {R"({"pat\u0063hes":[["\u0068","p\/","\"u\\\n\t\u00e9\ud83c\udfae"]]})", nullptr,
       {{{"h", "p/", "\"u\\\n\t\xC3\xA9\xF0\x9F\x8E\xAE"}}}},
      {R"({"patches":[["","",""]]})", nullptr, {{{"", "", ""}}}},
      // Unknown keys, however deep, and keys spelt with capitals, are skipped.
      {R"({"x":{"a":[1,-2.5e3,{"b":[[[null]],{}]}],"c":true},"patches":[{"q":[[[]]],"file_hash":"h",)"
       R"("patch_file":"p","r":{"s":"\"}"},"upk_file":"u","t":false}],"y":"z"})",
       nullptr, {{kA}}},
      {R"({"Patches":5,"patches":[["h","p","u"]],"PATCHES":null})", nullptr, {{kA}}},
      {R"({"patches":[{"FILE_HASH":1,"file_hash":"h","patch_file":"p","upk_file":"u"}]})", nullptr, {{kA}}},

      // Field rules.
      {"{}", "missing field `patches` at line 1 column 2"},
      {R"({"x":1})", "missing field `patches` at line 1 column 7"},
      {"[]", "invalid length 0, expected struct Manifest with 1 element at line 1 column 2"},
      {R"({"patches":[],"patches":[]})", "duplicate field `patches` at line 1 column 23"},
      {R"({"patches":[{}]})", "missing field `file_hash` at line 1 column 14"},
      {R"({"patches":[{"file_hash":"h"}]})", "missing field `patch_file` at line 1 column 29"},
      {R"({"patches":[{"file_hash":"h","patch_file":"p"}]})", "missing field `upk_file` at line 1 column 46"},
      {R"({"patches":[{"upk_file":"u"}]})", "missing field `file_hash` at line 1 column 28"},
      {R"({"patches":[{"file_hash":"h","file_hash":"h"}]})", "duplicate field `file_hash` at line 1 column 40"},
      {R"({"patches":[{"patch_file":"p","patch_file":"q"}]})", "duplicate field `patch_file` at line 1 column 42"},
      {R"({"patches":[{"upk_file":"u","patch_file":"p","upk_file":"u"}]})",
       "duplicate field `upk_file` at line 1 column 55"},
      // The position of a repeated key comes after the white space behind it.
      {R"({"patches":[{"upk_file":"u","upk_file"  :"u"}]})", "duplicate field `upk_file` at line 1 column 40"},
      {R"({"patches":[[]]})", "invalid length 0, expected struct PatchInfo with 3 elements at line 1 column 14"},
      {R"({"patches":[["h"]]})", "invalid length 1, expected struct PatchInfo with 3 elements at line 1 column 17"},
      {R"({"patches":[["a","b"]]})",
       "invalid length 2, expected struct PatchInfo with 3 elements at line 1 column 21"},
      {R"({"patches":[["a","b","c","d"]]})", "trailing characters at line 1 column 26"},
      {R"({"patches":[["a","b","c",]]})", "trailing comma at line 1 column 26"},
      {R"([[],[]])", "trailing characters at line 1 column 5"},
      {R"([[],])", "trailing comma at line 1 column 5"},

      // Wrong types, with the found value's description.
      {R"({"patches":[{"file_hash":5}]})", "invalid type: integer `5`, expected a string at line 1 column 26"},
      {R"({"patches":[{"file_hash":-17}]})", "invalid type: integer `-17`, expected a string at line 1 column 28"},
      {R"({"patches":[{"file_hash":1.5}]})",
       "invalid type: floating point `1.5`, expected a string at line 1 column 28"},
      {R"({"patches":[{"file_hash":1e2}]})",
       "invalid type: floating point `100.0`, expected a string at line 1 column 28"},
      {R"({"patches":[{"file_hash":-0}]})",
       "invalid type: floating point `-0.0`, expected a string at line 1 column 27"},
      {R"({"patches":[{"file_hash":18446744073709551616}]})",
       "invalid type: floating point `18446744073709552000.0`, expected a string at line 1 column 45"},
      {R"({"patches":[{"file_hash":true}]})", "invalid type: boolean `true`, expected a string at line 1 column 29"},
      {R"({"patches":[{"file_hash":false}]})",
       "invalid type: boolean `false`, expected a string at line 1 column 30"},
      {R"({"patches":[{"file_hash":null}]})", "invalid type: null, expected a string at line 1 column 29"},
      {R"({"patches":[{"file_hash":["x"]}]})", "invalid type: sequence, expected a string at line 1 column 25"},
      {R"({"patches":[{"file_hash":{}}]})", "invalid type: map, expected a string at line 1 column 25"},
      {R"({"patches":null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"patches":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"patches":"x"})", R"(invalid type: string "x", expected a sequence at line 1 column 14)"},
      {R"({"patches":["a\"b\n"]})",
       R"(invalid type: string "a\"b\n", expected struct PatchInfo at line 1 column 20)"},
      {R"({"patches":[7]})", "invalid type: integer `7`, expected struct PatchInfo at line 1 column 13"},
      {"5", "invalid type: integer `5`, expected struct Manifest at line 1 column 1"},
      {"null", "invalid type: null, expected struct Manifest at line 1 column 4"},
      {R"("patches")", R"(invalid type: string "patches", expected struct Manifest at line 1 column 9)"},

      // After the document.
      {R"({"patches":[]}x)", "trailing characters at line 1 column 15"},
      {"{\"patches\":[]}\n\n  {}", "trailing characters at line 3 column 3"},
      {R"({"patches":[],})", "trailing comma at line 1 column 15"},

      // Syntax.
      {"\xEF\xBB\xBF{\"patches\":[]}", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"patches":[])", "EOF while parsing an object at line 1 column 13"},
      {R"({"patches":[)", "EOF while parsing a list at line 1 column 12"},
      {R"({"patches")", "EOF while parsing an object at line 1 column 10"},
      {R"({"patches":)", "EOF while parsing a value at line 1 column 11"},
      {R"({"patches":[["a)", "EOF while parsing a string at line 1 column 15"},
      {R"({"patc)", "EOF while parsing a string at line 1 column 6"},
      {R"({"x":[1,2)", "EOF while parsing a list at line 1 column 9"},
      {R"({"x":{"a":1)", "EOF while parsing an object at line 1 column 11"},
      {R"({"patches" [])", "expected `:` at line 1 column 12"},
      {R"({"patches":[] "x":1})", "expected `,` or `}` at line 1 column 15"},
      {R"({"patches":[["a","b","c"] ["a"]]})", "expected `,` or `]` at line 1 column 27"},
      {R"({"patches":[["a" "b","c"]]})", "expected `,` or `]` at line 1 column 18"},
      {R"({"x":[1 2],"patches":[]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"patches":[x]})", "expected value at line 1 column 13"},
      {R"({"x":[1,],"patches":[]})", "expected value at line 1 column 9"},
      {R"({"x":nul,"patches":[]})", "expected ident at line 1 column 9"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"patches":[],1:2})", "key must be a string at line 1 column 15"},
      {R"({"x":{1:2},"patches":[]})", "key must be a string at line 1 column 7"},
      {R"({"patches":[["\q","b","c"]]})", "invalid escape at line 1 column 16"},
      {R"({"patches":[["\u12G4","b","c"]]})", "invalid escape at line 1 column 19"},
      {R"({"patches":[["\udc00","b","c"]]})", "lone leading surrogate in hex escape at line 1 column 20"},
      {"{\"patches\":[[\"a\tb\",\"b\",\"c\"]]}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 16"},
      {"{\"patches\":[[\"a\nb\",\"b\",\"c\"]]}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({"x":01,"patches":[]})", "invalid number at line 1 column 7"},
      {R"({"patches":[{"file_hash":1.}]})", "invalid number at line 1 column 28"},
      {R"({"patches":[{"file_hash":1e400}]})", "number out of range at line 1 column 30"},
      {R"({"patches":[{"file_hash":-}]})", "invalid number at line 1 column 27"},
      {"{\n  \"patches\": [\n    {\"file_hash\": 5}\n  ]\n}",
       "invalid type: integer `5`, expected a string at line 3 column 19"},
  };
  for (const auto& row : rows) {
    // Names the failing row's text in any assertion message below.
    SCOPED_TRACE(row.text);
    auto m = upk_tools::parse_manifest(row.text);
    if (row.error == nullptr) {
      // Stops this row on failure, printing the returned text, so *m is never read from an error.
      ASSERT_TRUE(m) << m.error();
      EXPECT_EQ(*m, row.want);
    } else {
      // Stops before error() is read from a result that holds a manifest.
      ASSERT_FALSE(m);
      // Compared as whole strings, so any change in wording or position fails the row.
      EXPECT_EQ(m.error(), row.error);
    }
  }
}

// manifest_text accepts bytes only when they are valid UTF-8, and every rejection gives the same
// text.
TEST(ManifestText, OnlyUtf8IsText) {
  // The é is written as its two-byte UTF-8 sequence and passes the check.
  EXPECT_TRUE(upk_tools::manifest_text("{\"patches\":[[\"\xC3\xA9\",\"b\",\"c\"]]}"));
  // The length argument keeps the embedded NUL. The inputs are, in turn, bytes FF and FE, which
  // never occur in UTF-8, a lead byte with no continuation, an encoded surrogate, an overlong
  // two-byte form, and a four-byte sequence above U+10FFFF.
  for (std::string bad : {std::string("\xFF\xFE{\0}", 5), std::string("\xC3"), std::string("\xED\xA0\x80"),
                          std::string("\xC0\xAF"), std::string("\xF4\x90\x80\x80")}) {
    auto t = upk_tools::manifest_text(bad);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "stream did not contain valid UTF-8");
  }
}

// read_manifest on whole archives: only manifest_ok.zip reads, and each other fixture must fail
// with exactly its listed text, whether the fault lies in the entry lookup, the UTF-8 check, the
// checksum or encryption.
TEST(ReadManifest, FromArchives) {
  // Fixtures are written into the build tree at test time, under the directory the
  // SKARVELION_BINARY_DIR macro names.
  const fs::path dir = fs::path(SKARVELION_BINARY_DIR) / "tests" / "zip" / "fixtures";
  struct Case {
    const char* archive;
    const char* error;
  };
  const Case cases[] = {
      {"manifest_ok.zip", nullptr},
      {"manifest_backslash.zip", "specified file not found in archive"},
      {"manifest_capitals.zip", "specified file not found in archive"},
      {"zip_deflate.zip", "specified file not found in archive"},
      {"manifest_utf16.zip", "stream did not contain valid UTF-8"},
      {"manifest_crc.zip", "Invalid checksum"},
      {"manifest_encrypted.zip", "unsupported Zip archive: Password required to decrypt file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    auto archive = zip::Archive::open(dir / c.archive);
    // Every archive here must open; the failures come only from read_manifest.
    ASSERT_TRUE(archive) << archive.error();
    auto m = upk_tools::read_manifest(*archive);
    if (c.error == nullptr) {
      ASSERT_TRUE(m) << m.error();
      ASSERT_EQ(m->patches.size(), 1u);
      std::string hash;
      // 32 copies of "ab" give the 64-character hash the manifest in manifest_ok.zip must hold.
      for (int i = 0; i < 32; ++i) hash += "ab";
      EXPECT_EQ(m->patches[0], (PatchInfo{hash, "a.script", "Core.upk"}));
      // The archive stays usable for the scripts.
      EXPECT_TRUE(archive->open_entry(0));
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error(), c.error);
    }
  }
}
