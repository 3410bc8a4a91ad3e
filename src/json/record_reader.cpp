// The strict record reader. Where reading stops on each failure, and so the
// position in its text, follows one rule per construct: syntax faults point
// at the byte looked at (or the last one taken), type and field faults at
// the end of the value or container they concern.
#include "json/record_reader.h"
#include "text/utf8.h"

#include <charconv>
#include <cmath>

namespace skarvelion_launcher::json {
namespace {

// These messages are shared by several methods, so the same fault reads the same wherever it is
// found.
const char* const kEofValue = "EOF while parsing a value";
const char* const kEofString = "EOF while parsing a string";
const char* const kEofList = "EOF while parsing a list";
const char* const kEofObject = "EOF while parsing an object";
const char* const kExpectedValue = "expected value";
const char* const kInvalidNumber = "invalid number";
const char* const kInvalidEscape = "invalid escape";
const char* const kTrailingComma = "trailing comma";
const char* const kTrailingCharacters = "trailing characters";
const char* const kKeyMustBeString = "key must be a string";

// Only the four JSON whitespace bytes count here; a form feed or a non-breaking space is not
// skipped.
bool is_white(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

using text::append_utf8;

// Characters shown as \u{..} in a string description: controls and the
// invisible formatting and combining characters.
bool shown_escaped(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
         cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

// The power of ten of a number's first significant digit.
int64_t decimal_magnitude(std::string_view lexeme) {
  // Worked examples: "1.5e3" gives 3, "12.5e-3" gives -2 and "0.025" gives -2. Each is the
  // position of the leading nonzero digit plus the written exponent.
  size_t e = lexeme.find_first_of("eE");
  int64_t exp = 0;
  if (e != std::string_view::npos) {
    size_t i = e + 1;
    bool neg = i < lexeme.size() && lexeme[i] == '-';
    if (i < lexeme.size() && (lexeme[i] == '-' || lexeme[i] == '+')) ++i;
    // The exponent is clamped at every digit, so a very long exponent cannot overflow int64_t yet
    // still counts as huge.
    for (; i < lexeme.size(); ++i) exp = std::min<int64_t>(exp * 10 + (lexeme[i] - '0'), 1'000'000'000);
    if (neg) exp = -exp;
  }
  std::string_view mant = lexeme.substr(0, e);
  if (!mant.empty() && mant[0] == '-') mant.remove_prefix(1);
  size_t dot = mant.find('.');
  std::string_view ip = mant.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view{} : mant.substr(dot + 1);
  size_t nz = ip.find_first_not_of('0');
  if (nz != std::string_view::npos) return static_cast<int64_t>(ip.size() - nz) - 1 + exp;
  nz = fp.find_first_not_of('0');
  // An all-zero mantissa such as "0.000e500" is zero whatever its exponent. A value far below any
  // real magnitude is returned, so it is never taken as positive.
  if (nz == std::string_view::npos) return INT64_MIN / 2;
  return -static_cast<int64_t>(nz + 1) + exp;
}

ReadError custom(std::string message) { return ReadError{std::move(message), 0, 0}; }

}  // namespace

std::string ReadError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t len = 1;
    // If the text ends inside a multi-byte sequence, the lead byte is taken alone as a one-byte
    // step.
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size())
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F), len = 2;
    else if (c >= 0xE0 && c < 0xF0 && i + 2 < s.size())
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), len = 3;
    else if (c >= 0xF0 && i + 3 < s.size())
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F), len = 4;
    switch (cp) {
      case 0:
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (shown_escaped(cp)) {
          char hex[16];
          auto r = std::to_chars(hex, hex + sizeof hex, cp, 16);
          out += "\\u{";
          out.append(hex, r.ptr);
          out += "}";
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  return out + "\"";
}

std::string describe_float(double v) {
  if (std::isnan(v)) return "floating point `NaN`";
  if (std::isinf(v)) return v < 0 ? "floating point `-inf`" : "floating point `inf`";
  // The shortest digits that read back as v, written out without an
  // exponent (1e20 is `100000000000000000000.0`).
  char buf[64];
  // Scientific form gives one digit before the point and an explicit exponent, as in "1.2345e+02"
  // for 123.45, which makes the point easy to move.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string mantissa;
  for (char c : sci.substr(0, e))
    if (c != '.') mantissa += c;
  int exp = 0;
  // std::from_chars does not accept a leading plus sign, so it is skipped; a minus is parsed
  // together with the digits.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
  int point = exp + 1;  // digits before the decimal point
  int n = static_cast<int>(mantissa.size());
  std::string digits;
  // Traces: 123.45 has mantissa "12345" and point 3, giving "123.45". 0.001 has exponent -3 and
  // point -2, giving "0." plus two zeros plus "1". 1e20 has point 21 past its single digit, giving
  // "1" and twenty zeros.
  if (point <= 0)
    digits = "0." + std::string(static_cast<size_t>(-point), '0') + mantissa;
  else if (point >= n)
    digits = mantissa + std::string(static_cast<size_t>(point - n), '0');
  else
    digits = mantissa.substr(0, static_cast<size_t>(point)) + "." + mantissa.substr(static_cast<size_t>(point));
  digits = sign + digits;
  if (digits.find('.') == std::string::npos) digits += ".0";
  return "floating point `" + digits + "`";
}

std::string invalid_type_text(std::string_view description, std::string_view expected) {
  return "invalid type: " + std::string(description) + ", expected " + std::string(expected);
}

ReadError RecordReader::error_at(std::string message, size_t index) const {
  ReadError e{std::move(message), 1, 0};
  for (size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}

// An error that already has a position is left alone, so the first position an error receives is
// the one it keeps.
ReadError RecordReader::fix(ReadError e) const {
  if (e.line != 0) return e;
  return error_at(std::move(e.message), pos_);
}

int RecordReader::skip_white() {
  while (is_white(peek())) eat();
  return peek();
}

// Matches the rest of a literal whose first byte the caller has eaten. Each byte is eaten before
// it is compared, so a mismatch is reported after the wrong byte, and running out of text is an
// EOF error.
ReadResult<void> RecordReader::ident(std::string_view rest) {
  for (char expected : rest) {
    int c = peek();
    if (c < 0) return std::unexpected(error(kEofValue));
    eat();
    if (c != static_cast<unsigned char>(expected)) return std::unexpected(error("expected ident"));
  }
  return {};
}

ReadResult<RecordReader::NumberValue> RecordReader::parse_number(bool positive) {
  // When positive is false, the caller has already eaten the minus sign, so the lexeme starts one
  // byte back and includes it.
  size_t start = positive ? pos_ : pos_ - 1;
  int c = peek();
  if (c < 0) return std::unexpected(error(kEofValue));
  eat();
  // A leading zero may not be followed by another digit, so "01" fails while "0", "0.5" and "0e1"
  // are accepted.
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return std::unexpected(error(kInvalidNumber));
  }
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    eat();
    // A point needs at least one digit after it: "1." at the end of the text is an EOF error, and
    // "1.x" is an invalid number.
    if (!is_digit(peek())) return std::unexpected(peek_error(peek() < 0 ? kEofValue : kInvalidNumber));
    while (is_digit(peek())) eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    eat();
    if (peek() == '+' || peek() == '-') eat();
    int d = peek();
    // The exponent needs a digit after its optional sign: "1e" at the end of the text is an EOF
    // error, and "1e+x" is an invalid number.
    if (d < 0) return std::unexpected(error(kEofValue));
    eat();
    if (!is_digit(d)) return std::unexpected(error(kInvalidNumber));
    while (is_digit(peek())) eat();
  }
  std::string_view lexeme = text_.substr(start, pos_ - start);
  NumberValue n{Number::Float};
  // Only numbers without a point or exponent can be integers. Digits beyond 64 bits make
  // from_chars fail, so "18446744073709551616" falls through and becomes a Float.
  if (!is_float) {
    std::string_view digits = positive ? lexeme : lexeme.substr(1);
    uint64_t u = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), u);
    if (r.ec == std::errc()) {
      // For a negative, 0 - u wraps modulo 2^64 and the conversion yields -u: u = 5 gives -5, and
      // u = 2^63 gives INT64_MIN.
      if (positive) return NumberValue{Number::Unsigned, u};
      // -0 and anything below the smallest 64-bit integer are floats.
      if (u != 0 && u <= uint64_t{1} << 63) return NumberValue{Number::Signed, 0, static_cast<int64_t>(0 - u)};
    }
  }
  auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), n.f);
  // Traces: "1e400" has magnitude 400 and is refused. "1e-400" has magnitude -400 and reads as
  // 0.0, and "-1e-400" reads as -0.0, keeping the sign.
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero, overflow is refused.
    if (decimal_magnitude(lexeme) > 0) return std::unexpected(error("number out of range"));
    n.f = positive ? 0.0 : -0.0;
  }
  return n;
}

// Reads the whole offending scalar, so the message can quote it and the position falls at the
// scalar's end; a syntax fault inside that scalar is returned instead. Brackets are not eaten, so
// for a sequence or map the position is taken before the bracket.
ReadError RecordReader::invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case 'n':
      eat();
      if (auto r = ident("ull"); !r) return r.error();
      found = "null";
      break;
    case 't':
      eat();
      if (auto r = ident("rue"); !r) return r.error();
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (auto r = ident("alse"); !r) return r.error();
      found = "boolean `false`";
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      bool positive = peek() != '-';
      if (!positive) eat();
      auto n = parse_number(positive);
      if (!n) return n.error();
      if (n->kind == Number::Unsigned)
        found = "integer `" + std::to_string(n->u) + "`";
      else if (n->kind == Number::Signed)
        found = "integer `" + std::to_string(n->i) + "`";
      else
        found = describe_float(n->f);
      break;
    }
    case '"': {
      eat();
      auto s = parse_str();
      if (!s) return s.error();
      found = describe_string(*s);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      return peek_error(kExpectedValue);
  }
  // Example: expecting a string and finding 5 gives `invalid type: integer `5`, expected a
  // string`.
  return fix(custom(invalid_type_text(found, expected)));
}

ReadResult<uint16_t> RecordReader::hex_escape() {
  // With fewer than four bytes left, the position jumps to the end of the text, so a cut-off
  // escape is reported there as an EOF error.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return std::unexpected(error(kEofString));
  }
  uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int c = peek();
    eat();
    int v = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) return std::unexpected(error(kInvalidEscape));
    n = static_cast<uint16_t>((n << 4) | v);
  }
  return n;
}

ReadResult<void> RecordReader::parse_escape(std::string& out) {
  int c = peek();
  if (c < 0) return std::unexpected(error(kEofString));
  eat();
  switch (c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return std::unexpected(error(kInvalidEscape));
  }
  auto n1 = hex_escape();
  if (!n1) return std::unexpected(n1.error());
  // A unit from the second surrogate range cannot open a pair.
  if (*n1 >= 0xDC00 && *n1 <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
  // A unit outside both surrogate ranges is a whole code point on its own.
  if (*n1 < 0xD800 || *n1 > 0xDBFF) {
    append_utf8(out, *n1);
    return {};
  }
  for (char want : {'\\', 'u'}) {
    int d = peek();
    if (d < 0) return std::unexpected(error(kEofString));
    eat();
    if (d != want) return std::unexpected(error("unexpected end of hex escape"));
  }
  auto n2 = hex_escape();
  if (!n2) return std::unexpected(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
  append_utf8(out, 0x10000 + ((static_cast<uint32_t>(*n1) - 0xD800) << 10) + (*n2 - 0xDC00));
  return {};
}

// Runs of plain bytes are found by scanning and appended whole, and start moves past each escape
// so the next run begins after it. Bytes 0x80 and above count as plain and are copied as they are.
ReadResult<std::string> RecordReader::parse_str() {
  std::string out;
  size_t start = pos_;
  while (true) {
    while (pos_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ == text_.size()) return std::unexpected(error(kEofString));
    char c = text_[pos_];
    out.append(text_.substr(start, pos_ - start));
    ++pos_;
    if (c == '"') return out;
    // A raw byte below 0x20 ends the read; such characters must be escaped.
    if (c != '\\') return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    if (auto r = parse_escape(out); !r) return std::unexpected(r.error());
    start = pos_;
  }
}

ReadResult<void> RecordReader::ignore_str() {
  while (true) {
    while (pos_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ == text_.size()) return std::unexpected(error(kEofString));
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c != '\\') return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    ++pos_;
    int e = peek();
    if (e < 0) return std::unexpected(error(kEofString));
    eat();
    if (e == 'u') {
      if (auto r = hex_escape(); !r) return std::unexpected(r.error());
    } else if (std::string_view("\"\\/bfnrt").find(static_cast<char>(e)) == std::string_view::npos) {
      return std::unexpected(error(kInvalidEscape));
    }
  }
}

ReadResult<void> RecordReader::ignore_number() {
  int c = peek();
  // The caller has eaten a minus sign when there was one. Unlike parse_number, running out of text
  // here is reported as an invalid number rather than EOF.
  if (c >= 0) eat();
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return std::unexpected(error(kInvalidNumber));
  }
  if (peek() == '.') {
    eat();
    if (!is_digit(peek())) return std::unexpected(peek_error(kInvalidNumber));
    while (is_digit(peek())) eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    int d = peek();
    if (d >= 0) eat();
    if (!is_digit(d)) return std::unexpected(error(kInvalidNumber));
    while (is_digit(peek())) eat();
  }
  return {};
}

// Skips one value of any depth without recursion (skipped values have no
// nesting limit).
ReadResult<void> RecordReader::ignore_value() {
  std::vector<char> stack;
  while (true) {
    int c = skip_white();
    bool opened = false;
    switch (c) {
      case -1:
        return std::unexpected(peek_error(kEofValue));
      case 'n':
        eat();
        if (auto r = ident("ull"); !r) return r;
        break;
      case 't':
        eat();
        if (auto r = ident("rue"); !r) return r;
        break;
      case 'f':
        eat();
        if (auto r = ident("alse"); !r) return r;
        break;
      case '-':
        eat();
        if (auto r = ignore_number(); !r) return r;
        break;
      case '"':
        eat();
        if (auto r = ignore_str(); !r) return r;
        break;
      case '[':
      case '{':
        stack.push_back(static_cast<char>(c));
        eat();
        opened = true;
        break;
      default:
        if (is_digit(c)) {
          if (auto r = ignore_number(); !r) return r;
          break;
        }
        return std::unexpected(peek_error(kExpectedValue));
    }
    // A scalar with no open container is the whole value.
    if (stack.empty()) return {};
    // After a value or an opening bracket: close containers, or move on
    // to the next element (and for an object, its key and colon).
    bool accept_comma = !opened;
    // While opened is true a comma is refused, so "[," fails. A closing bracket pops its frame and
    // may be followed by further closings, as in "[[1]]".
    while (true) {
      char frame = stack.back();
      int d = skip_white();
      // After a comma the outer loop reads the next element, so "[1,]" fails there with expected
      // value at the bracket.
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        stack.pop_back();
        if (stack.empty()) return {};
        accept_comma = true;
        continue;
      }
      if (d < 0) return std::unexpected(peek_error(frame == '[' ? kEofList : kEofObject));
      if (accept_comma)
        return std::unexpected(peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      // Right after an opening bracket, anything but its closing bracket falls through to be read
      // as the first element.
      break;
    }
    // Inside an object, each element is preceded by a string key and a colon, whether it follows
    // the opening brace or a comma.
    if (stack.back() == '{') {
      int d = skip_white();
      if (d < 0) return std::unexpected(peek_error(kEofObject));
      if (d != '"') return std::unexpected(peek_error(kKeyMustBeString));
      eat();
      if (auto r = ignore_str(); !r) return r;
      if (auto r = object_colon(); !r) return r;
    }
  }
}

// Returns true with the next value's first byte unread. The first call accepts any value, later
// calls need a comma, and a comma followed by ] is a trailing comma.
ReadResult<bool> RecordReader::has_next_element(bool& first) {
  int c = skip_white();
  if (c < 0) return std::unexpected(peek_error(kEofList));
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return std::unexpected(peek_error("expected `,` or `]`"));
  eat();
  int d = skip_white();
  if (d == ']') return std::unexpected(peek_error(kTrailingComma));
  if (d < 0) return std::unexpected(peek_error(kEofValue));
  return true;
}

// Returns true with the key's opening quote still unread, and the caller eats it. "{,}" fails with
// key must be a string, and "{"a":1,}" fails with trailing comma.
ReadResult<bool> RecordReader::has_next_key(bool& first) {
  int c = skip_white();
  if (c < 0) return std::unexpected(peek_error(kEofObject));
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c == '"') return true;
    return std::unexpected(peek_error(kKeyMustBeString));
  }
  if (c != ',') return std::unexpected(peek_error("expected `,` or `}`"));
  eat();
  int d = skip_white();
  if (d == '"') return true;
  if (d == '}') return std::unexpected(peek_error(kTrailingComma));
  if (d < 0) return std::unexpected(peek_error(kEofValue));
  return std::unexpected(peek_error(kKeyMustBeString));
}

ReadResult<void> RecordReader::object_colon() {
  int c = skip_white();
  if (c == ':') {
    eat();
    return {};
  }
  if (c < 0) return std::unexpected(peek_error(kEofObject));
  return std::unexpected(peek_error("expected `:`"));
}

// A fixed-length record given as a list with an extra element, such as three for two fields, fails
// here with trailing characters, or with trailing comma if a comma comes straight before ].
ReadResult<void> RecordReader::end_seq() {
  int c = skip_white();
  if (c == ']') {
    eat();
    return {};
  }
  if (c == ',') {
    eat();
    if (skip_white() == ']') return std::unexpected(peek_error(kTrailingComma));
    return std::unexpected(peek_error(kTrailingCharacters));
  }
  if (c < 0) return std::unexpected(peek_error(kEofList));
  return std::unexpected(peek_error(kTrailingCharacters));
}

ReadResult<void> RecordReader::end_map() {
  int c = skip_white();
  if (c == '}') {
    eat();
    return {};
  }
  if (c == ',') return std::unexpected(peek_error(kTrailingComma));
  if (c < 0) return std::unexpected(peek_error(kEofObject));
  return std::unexpected(peek_error(kTrailingCharacters));
}

// Enters a container: the nesting limit, the body, then the closing
// bracket. A failure of the body wins over one of the closing, and gets its
// position only after the closing has been looked at.
template <class F>
ReadResult<void> RecordReader::enter(char open, F&& body) {
  // depth_left_ counts the levels still allowed; reaching zero on entry fails before the bracket
  // is eaten.
  if (--depth_left_ == 0) return std::unexpected(peek_error("recursion limit exceeded"));
  eat();
  ReadResult<void> r = body();
  // The level is given back whether or not the body succeeded, before the closing bracket is
  // looked at.
  ++depth_left_;
  ReadResult<void> end = open == '[' ? end_seq() : end_map();
  if (!r) return std::unexpected(fix(r.error()));
  if (!end) return end;
  return {};
}

ReadResult<std::string> RecordReader::read_string() {
  int c = skip_white();
  if (c < 0) return std::unexpected(peek_error(kEofValue));
  if (c != '"') return std::unexpected(invalid_type("a string"));
  eat();
  return parse_str();
}

ReadResult<void> RecordReader::read_list(const std::function<ReadResult<void>()>& element) {
  int c = skip_white();
  if (c < 0) return std::unexpected(peek_error(kEofValue));
  // Anything other than [ is described as found, as in `invalid type: map, expected a sequence`.
  if (c != '[') return std::unexpected(invalid_type("a sequence"));
  // element is called once per element with the reader at the element's first byte, and must
  // consume exactly that value.
  return enter('[', [&]() -> ReadResult<void> {
    bool first = true;
    while (true) {
      auto more = has_next_element(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      if (auto r = element(); !r) return r;
    }
  });
}

// A record may be given as a list of values in field order or as a map keyed by field name.
// field(i) is called with the reader at field i's value and must read it whole.
ReadResult<void> RecordReader::read_record(std::string_view name, std::initializer_list<std::string_view> fields,
                                           const std::function<ReadResult<void>(size_t)>& field) {
  int c = skip_white();
  if (c < 0) return std::unexpected(peek_error(kEofValue));
  if (c == '[') {
    return enter('[', [&]() -> ReadResult<void> {
      bool first = true;
      for (size_t i = 0; i < fields.size(); ++i) {
        auto more = has_next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) {
          // With too few elements for two fields, ["a"] fails with `invalid length 1, expected
          // struct Name with 2 elements`.
          return std::unexpected(custom("invalid length " + std::to_string(i) + ", expected struct " +
                                        std::string(name) + " with " + std::to_string(fields.size()) +
                                        (fields.size() == 1 ? " element" : " elements")));
        }
        if (auto r = field(i); !r) return r;
      }
      return {};
    });
  }
  if (c == '{') {
    return enter('{', [&]() -> ReadResult<void> {
      // seen holds one flag per field, set only after that field's value has been read.
      std::vector<bool> seen(fields.size());
      bool first = true;
      while (true) {
        auto more = has_next_key(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        eat();
        auto key = parse_str();
        if (!key) return std::unexpected(key.error());
        size_t i = 0;
        // Keys are compared byte for byte against fields in order. The value of an unknown key is
        // skipped whatever its shape.
        for (auto f : fields) {
          if (f == *key) break;
          ++i;
        }
        if (i == fields.size()) {
          if (auto r = object_colon(); !r) return r;
          if (auto r = ignore_value(); !r) return r;
          continue;
        }
        // A known key that appears twice fails before its second value is read.
        if (seen[i]) return std::unexpected(custom("duplicate field `" + *key + "`"));
        if (auto r = object_colon(); !r) return r;
        if (auto r = field(i); !r) return r;
        seen[i] = true;
      }
      // Missing fields are checked in declared order, so only the first missing one is named.
      size_t i = 0;
      for (auto f : fields) {
        if (!seen[i++]) return std::unexpected(custom("missing field `" + std::string(f) + "`"));
      }
      return {};
    });
  }
  return std::unexpected(invalid_type("struct " + std::string(name)));
}

ReadResult<void> RecordReader::finish() {
  if (skip_white() >= 0) return std::unexpected(peek_error(kTrailingCharacters));
  return {};
}

ReadResult<void> read_string_record(RecordReader& reader, std::string_view name,
                                    std::initializer_list<std::string_view> fields,
                                    std::initializer_list<std::string*> targets) {
  // targets is matched to fields by index, so it needs an entry for each field. Each target
  // receives its string by move.
  auto out = targets.begin();
  return reader.read_record(name, fields, [&](size_t i) -> ReadResult<void> {
    auto s = reader.read_string();
    if (!s) return std::unexpected(s.error());
    *out[i] = std::move(*s);
    return {};
  });
}

}  // namespace skarvelion_launcher::json
