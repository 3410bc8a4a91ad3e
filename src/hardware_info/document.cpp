// The inventory's JSON document, written by hand: the service compares it byte for byte, so the key order,
// the compact form and the escapes are ours to fix, not a library's.
#include <cstdio>

#include "hardware_info.h"

namespace skarvelion_launcher::hardware_info {

namespace {

// Texts are UTF-8 already; only the quotation mark, the reverse solidus and control characters are escaped.
void put_string(std::string& out, std::string_view text) {
  // Bytes are examined one at a time. Every byte of a multi-byte UTF-8 sequence is 0x80 or above,
  // so such sequences are copied unchanged by the default branch.
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else
          out += ch;
    }
  }
  out += '"';
}

// Holds a reference, not a copy. Each Member lives only for the put_object call it is listed in,
// while the strings stay in the HardwareInfo being written.
struct Member {
  const char* name;
  const std::string& value;
};

// Keys come out in the order given, every value is a JSON string, and no whitespace is written
// anywhere.
void put_object(std::string& out, std::initializer_list<Member> members) {
  out += '{';
  bool first = true;
  for (const auto& m : members) {
    if (!first) out += ',';
    first = false;
    put_string(out, m.name);
    out += ':';
    put_string(out, m.value);
  }
  out += '}';
}

// An absent section becomes a literal null, so each of the six top-level keys is present in every
// document.
template <class T, class Put>
void put_optional(std::string& out, const std::optional<T>& value, Put put) {
  if (value)
    put(*value);
  else
    out += "null";
}

}  // namespace

std::string to_json(const HardwareInfo& info) {
  std::string out = "{\"baseboard\":";
  put_optional(out, info.baseboard, [&](const Win32_BaseBoard& b) {
    put_object(out, {{"SerialNumber", b.SerialNumber}});
  });
  out += ",\"bios\":";
  put_optional(out, info.bios, [&](const Win32_BIOS& b) {
    put_object(out, {{"SerialNumber", b.SerialNumber}, {"Name", b.Name}, {"Version", b.Version}});
  });
  out += ",\"processor\":";
  put_optional(out, info.processor, [&](const Win32_Processor& p) {
    put_object(out, {{"Name", p.Name}, {"ProcessorId", p.ProcessorId}});
  });
  // An empty list is written as [] rather than null.
  out += ",\"disk_drive\":[";
  for (std::size_t i = 0; i < info.disk_drive.size(); ++i) {
    if (i) out += ',';
    put_object(out, {{"Model", info.disk_drive[i].Model}, {"SerialNumber", info.disk_drive[i].SerialNumber}});
  }
  out += "],\"os\":";
  put_optional(out, info.os, [&](const Win32_OperatingSystem& o) {
    put_object(out, {{"SerialNumber", o.SerialNumber}});
  });
  out += ",\"gpu\":[";
  for (std::size_t i = 0; i < info.gpu.size(); ++i) {
    if (i) out += ',';
    put_string(out, info.gpu[i]);
  }
  out += "]}";
  return out;
}

}  // namespace skarvelion_launcher::hardware_info
