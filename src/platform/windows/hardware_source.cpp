// The hardware source on Windows: COM and WMI exactly as the inventory asks (multithreaded apartment, process
// security, the locator, "ROOT\CIMV2" with the maximum connection wait, the proxy blanket, forward-only WQL
// queries read one row at a time, properties read with their VARIANT types), and NVML through nvml.dll.
#include <windows.h>
#include <wbemidl.h>

#include <cstdio>

#include "platform/hardware_source.h"
#include "platform/windows/text.h"

namespace skarvelion_launcher::platform {

namespace {

// The HRESULT is printed as eight unsigned hexadecimal digits, so a value of -1 gives "HRESULT
// 0xFFFFFFFF".
std::string failure(const char* call, HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(hr));
  return std::string(call) + " failed: HRESULT 0x" + hex;
}

// A COM interface pointer, released with its scope.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  explicit Com(T* raw) : p(raw) {}
  // The source is nulled so that only one of the two objects calls Release.
  Com(Com&& o) noexcept : p(o.p) { o.p = nullptr; }
  Com& operator=(Com&&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

struct Bstr {
  BSTR s;
  // The wide text is a temporary, so SysAllocString's copy is what s keeps and frees.
  explicit Bstr(std::string_view text) : s(SysAllocString(windows::to_wide(text).c_str())) {}
  ~Bstr() { SysFreeString(s); }
};

class WmiRow final : public Row {
public:
  explicit WmiRow(IWbemClassObject* object) : object_(object) {}
  std::expected<PropertyValue, std::string> get(std::string_view property) override {
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = object_->Get(windows::to_wide(property).c_str(), 0, &value, nullptr, nullptr);
    if (FAILED(hr)) return std::unexpected(failure("IWbemClassObject::Get", hr));
    PropertyValue out;
    // The kind comes from the base type with the array bit masked off, and any array ends as
    // Array; a BSTR array, for example, keeps an empty text, and only a scalar BSTR is copied out,
    // by its stored length so embedded nulls survive.
    switch (value.vt & ~VT_ARRAY) {
      case VT_BSTR:
        out.kind = (value.vt & VT_ARRAY) ? PropertyValue::Kind::Array : PropertyValue::Kind::Text;
        if (out.kind == PropertyValue::Kind::Text && value.bstrVal)
          out.text.assign(reinterpret_cast<const char16_t*>(value.bstrVal), SysStringLen(value.bstrVal));
        break;
      case VT_EMPTY:
      case VT_NULL: out.kind = PropertyValue::Kind::Null; break;
      case VT_BOOL: out.kind = PropertyValue::Kind::Boolean; break;
      case VT_UNKNOWN:
      case VT_DISPATCH: out.kind = PropertyValue::Kind::Object; break;
      default: out.kind = (value.vt & VT_ARRAY) ? PropertyValue::Kind::Array : PropertyValue::Kind::Number; break;
    }
    if (value.vt & VT_ARRAY) out.kind = PropertyValue::Kind::Array;
    // The VARIANT is cleared only after its text has been copied, since clearing frees the BSTR.
    VariantClear(&value);
    return out;
  }

private:
  Com<IWbemClassObject> object_;
};

class WmiRows final : public RowEnumerator {
public:
  explicit WmiRows(IEnumWbemClassObject* rows) : rows_(rows) {}
  std::expected<std::unique_ptr<Row>, std::string> next() override {
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    // WBEM_INFINITE makes this wait for the next row however long the forward-only query takes.
    HRESULT hr = rows_->Next(static_cast<LONG>(WBEM_INFINITE), 1, &object, &returned);
    if (FAILED(hr)) return std::unexpected(failure("IEnumWbemClassObject::Next", hr));
    // A null row with no error marks the end of the results.
    if (returned == 0 || !object) return std::unique_ptr<Row>();
    // The row takes over the reference that Next handed out.
    return std::make_unique<WmiRow>(object);
  }

private:
  Com<IEnumWbemClassObject> rows_;
};

class WmiConnection final : public Connection {
public:
  WmiConnection(Com<IWbemLocator> locator, IWbemServices* services)
      : locator_(std::move(locator)), services_(services) {}
  std::expected<std::unique_ptr<RowEnumerator>, std::string> query(std::string_view wql) override {
    Bstr language("WQL"), text(wql);
    IEnumWbemClassObject* rows = nullptr;
    // Return-immediately makes ExecQuery hand back the enumerator at once; the rows then arrive
    // through Next.
    HRESULT hr = services_->ExecQuery(language.s, text.s, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                      nullptr, &rows);
    if (FAILED(hr)) return std::unexpected(failure("IWbemServices::ExecQuery", hr));
    return std::make_unique<WmiRows>(rows);
  }

private:
  Com<IWbemLocator> locator_;
  // Members are destroyed in reverse order, so services_ is released before the locator that
  // produced it.
  Com<IWbemServices> services_;
};

class WindowsHardwareSource final : public HardwareSource {
public:
  // The raw HRESULT goes back to the caller, which decides what counts as joined.
  ComResult join_com() override { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

  ComResult initialize_security() override {
    return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                                nullptr, EOAC_NONE, nullptr);
  }

  std::expected<std::unique_ptr<Connection>, std::string> connect(std::string_view name_space) override {
    IWbemLocator* raw = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                  reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) return std::unexpected(failure("CoCreateInstance(WbemLocator)", hr));
    Com<IWbemLocator> locator(raw);
    Bstr path(name_space);
    IWbemServices* services = nullptr;
    hr = locator->ConnectServer(path.s, nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr, nullptr,
                                &services);
    if (FAILED(hr)) return std::unexpected(failure("IWbemLocator::ConnectServer", hr));
    // The connection owns services from here on, so a failed proxy blanket below still releases
    // both pointers when it goes out of scope.
    auto connection = std::make_unique<WmiConnection>(std::move(locator), services);
    hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(hr)) return std::unexpected(failure("CoSetProxyBlanket", hr));
    return connection;
  }

  std::unique_ptr<NvmlLibrary> load_nvml() override { return platform::load_nvml(); }
};

}  // namespace

std::unique_ptr<HardwareSource> system_hardware_source() { return std::make_unique<WindowsHardwareSource>(); }

}  // namespace skarvelion_launcher::platform
