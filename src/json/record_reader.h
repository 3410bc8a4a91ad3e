// A strict JSON reader for fixed-shape records (RFC 8259: no comments, no
// trailing commas, a byte-order mark is not white space). A record is read
// either from an object (members in any order, each field exactly once,
// unknown members skipped however deep) or from an array of its fields in
// order. Failures carry the reader's exact texts and, in the final text,
// " at line L column C" (C counts bytes up to and including where reading
// stopped). Also offers the value descriptions of "invalid type" texts,
// which the command bridge uses without positions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace skarvelion_launcher::json {

struct ReadError {
  std::string message;
  size_t line = 0;  // 0: not positioned yet
  size_t column = 0;

  // The message with " at line L column C" once positioned.
  std::string text() const;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// Descriptions of a found value, as "invalid type: <description>, expected ..." uses them.
std::string describe_string(std::string_view s);  // string "a\"b"
std::string describe_float(double v);             // floating point `1.5`
std::string describe_value(const nlohmann::json& v);
// "invalid type: " + description + ", expected " + expected
std::string invalid_type_text(std::string_view description, std::string_view expected);

class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}

  // A JSON string, escapes decoded; anything else: "..., expected a string".
  ReadResult<std::string> read_string();

  // A JSON array whose elements `element` reads one by one; anything
  // else: "..., expected a sequence".
  ReadResult<void> read_list(const std::function<ReadResult<void>()>& element);

  // A record named `name` with the given fields: `field(i)` reads the
  // value of field i. As an object, a field twice or missing fails; as an
  // array, exactly the fields in order.
  ReadResult<void> read_record(std::string_view name, std::initializer_list<std::string_view> fields,
                               const std::function<ReadResult<void>(size_t)>& field);

  // After the document only white space may follow.
  ReadResult<void> finish();

 private:
  enum class Number { Unsigned, Signed, Float };
  struct NumberValue {
    Number kind;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;
  };

  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void eat() { ++pos_; }
  int skip_white();
  ReadError error_at(std::string message, size_t index) const;
  ReadError error(std::string message) const { return error_at(std::move(message), pos_); }
  ReadError peek_error(std::string message) const {
    return error_at(std::move(message), std::min(pos_ + 1, text_.size()));
  }
  ReadError fix(ReadError e) const;

  ReadError invalid_type(std::string_view expected);
  ReadResult<NumberValue> parse_number(bool positive);
  ReadResult<std::string> parse_str();
  ReadResult<void> parse_escape(std::string& out);
  ReadResult<uint16_t> hex_escape();
  ReadResult<void> ignore_str();
  ReadResult<void> ignore_number();
  ReadResult<void> ignore_value();
  ReadResult<void> ident(std::string_view rest);
  ReadResult<bool> has_next_element(bool& first);
  ReadResult<bool> has_next_key(bool& first);
  ReadResult<void> object_colon();
  ReadResult<void> end_seq();
  ReadResult<void> end_map();
  template <class F>
  ReadResult<void> enter(char open, F&& body);

  std::string_view text_;
  size_t pos_ = 0;
  int depth_left_ = 128;
};

// Reads a whole document with `read` and then checks that nothing follows.
template <class T, class F>
std::expected<T, std::string> read_document(std::string_view text, F&& read) {
  RecordReader reader(text);
  ReadResult<T> value = read(reader);
  if (!value) return std::unexpected(value.error().text());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error().text());
  return std::move(*value);
}

// A record of string fields only, e.g. {"token": "..."} or ["..."].
ReadResult<void> read_string_record(RecordReader& reader, std::string_view name,
                                    std::initializer_list<std::string_view> fields,
                                    std::initializer_list<std::string*> targets);

}  // namespace skarvelion_launcher::json
