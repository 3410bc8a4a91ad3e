// The record reader on a one-field record (the shape of the "eula-accepted"
// payload), and the value descriptions that type errors share.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/record_reader.h"

using namespace skarvelion_launcher::json;

namespace {
// Reads one record named AuthPayload with a single field "token"; the record's name appears only
// in error texts.
std::expected<std::string, std::string> read_token(std::string_view text) {
  return read_document<std::string>(text, [](RecordReader& r) -> ReadResult<std::string> {
    std::string token;
    // The field names and the target pointers are matched by position.
    auto ok = read_string_record(r, "AuthPayload", {"token"}, {&token});
    if (!ok) return std::unexpected(ok.error());
    return token;
  });
}
}  // namespace

// Unknown fields are skipped, nested ones included. A one-element array fills the field by
// position, whitespace around the document is allowed, and an empty string is still a value.
TEST(RecordReader, OneFieldRecord) {
  const std::pair<const char*, const char*> reads[] = {
      {R"({"token":"abc"})", "abc"},
      {R"({"other":{"deep":[1,{"x":null}]},"token":"abc","more":true})", "abc"},
      {R"(["abc"])", "abc"},
      {" {\"token\" : \"abc\"} \r\n\t", "abc"},
      {R"({"token":""})", ""},
  };
  for (auto [text, token] : reads) {
    auto t = read_token(text);
    ASSERT_TRUE(t) << text << ": " << t.error();
    EXPECT_EQ(*t, token);
  }
  // Positions count from 1 and point at the last character read when the error was found. For
  // example, in the duplicate case, column 20 is the closing quote of the second "token"; in
  // {"token":1} column 10 is the 1; and for "null" column 4 is its final l.
  const std::pair<const char*, const char*> fails[] = {
      {"{}", "missing field `token` at line 1 column 2"},
      {R"({"token":"a","token":"a"})", "duplicate field `token` at line 1 column 20"},
      {R"({"token":1})", "invalid type: integer `1`, expected a string at line 1 column 10"},
      {"[]", "invalid length 0, expected struct AuthPayload with 1 element at line 1 column 2"},
      {R"(["a","b"])", "trailing characters at line 1 column 6"},
      {R"("abc")", R"(invalid type: string "abc", expected struct AuthPayload at line 1 column 5)"},
      {"null", "invalid type: null, expected struct AuthPayload at line 1 column 4"},
      {R"({"token":"abc"}x)", "trailing characters at line 1 column 16"},
  };
  for (auto [text, error] : fails) {
    auto t = read_token(text);
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error(), error);
  }
}

TEST(RecordReader, ValueDescriptions) {
  using nlohmann::json;
  const std::pair<json, const char*> rows[] = {
      {json(nullptr), "null"},
      {json(true), "boolean `true`"},
      {json(false), "boolean `false`"},
      {json(5), "integer `5`"},
      {json(-5), "integer `-5`"},
      {json(18446744073709551615ull), "integer `18446744073709551615`"},
      {json(1.5), "floating point `1.5`"},
      {json(2.0), "floating point `2.0`"},
      {json(1e21), "floating point `1000000000000000000000.0`"},
      {json(1e-7), "floating point `0.0000001`"},
      {json("a\"b\\c\n\t\x01"), R"(string "a\"b\\c\n\t\u{1}")"},
      {json("héllo"), "string \"héllo\""},
      {json::array({1}), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(describe_value(value), text) << value.dump();
  // The same description serves every type error, so "invalid type: null" reads the same here as
  // in the record reader's failures.
  EXPECT_EQ(invalid_type_text(describe_value(json(nullptr)), "a string"), "invalid type: null, expected a string");
}
