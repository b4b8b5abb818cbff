// Type-checked printf-style formatting.
//
//   tk::Format("%li MByte", size)                 literal format: checked while compiling
//   tk::FormatRuntime(text, speed)                format known only at run time
//   tk::FormatNumbered(2260, speed)               format from the string table by number
//
// Conversions: d i u o x X c (any integer, bool or enum), f F e E g G (floating
// point), s (const char*, std::string, std::string_view), p (pointers), %%.
// Flags "-+ #0", width and precision (also "*", which takes an int argument).
// Length modifiers (hh h l ll j z t L) are accepted; they do not have to match
// the argument's width: an integer is always read at its own width, so a
// 32-bit value meets "%li" safely, and a negative 32-bit value under "%lx"
// shows as eight hex digits. Only "h" and "hh" narrow the value, as printf
// does.
//
// A mismatch (a text for %d, a number for %s, an integer for %f, too few or
// too many arguments, an unknown conversion) does not compile for a literal
// format; at run time it gives an error text that starts with "<format error"
// and names the argument and the format. %n is never supported.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tk {

enum class ArgKind : std::uint8_t { Signed, Unsigned, Floating, Text, Pointer };

struct FormatArg {
  ArgKind kind;
  std::uint8_t bytes = 0;  // width of an integer argument
  union {
    long long i;
    unsigned long long u;
    long double f;
    const void* p;
  };
  const char* text = nullptr;  // Text: data (may be null: "(null)")
  std::size_t length = 0;      // Text: length
};

namespace detail {

template <typename T>
constexpr ArgKind KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_enum_v<U>) {
    return std::is_signed_v<std::underlying_type_t<U>> ? ArgKind::Signed : ArgKind::Unsigned;
  } else if constexpr (std::is_same_v<U, bool>) {
    return ArgKind::Unsigned;
  } else if constexpr (std::is_integral_v<U>) {
    return std::is_signed_v<U> ? ArgKind::Signed : ArgKind::Unsigned;
  } else if constexpr (std::is_floating_point_v<U>) {
    return ArgKind::Floating;
  } else if constexpr (std::is_null_pointer_v<U>) {
    return ArgKind::Pointer;
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return ArgKind::Text;
  } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    return ArgKind::Pointer;
  } else {
    static_assert(sizeof(U) == 0, "tk::Format: this argument type cannot be formatted");
    return ArgKind::Pointer;
  }
}

template <typename T>
FormatArg MakeArg(const T& v) {
  using U = std::remove_cvref_t<T>;
  FormatArg a{};
  a.kind = KindOf<U>();
  if constexpr (std::is_enum_v<U>) {
    using B = std::underlying_type_t<U>;
    a.bytes = sizeof(B);
    if constexpr (std::is_signed_v<B>) a.i = static_cast<long long>(v); else a.u = static_cast<unsigned long long>(v);
  } else if constexpr (std::is_integral_v<U>) {
    a.bytes = sizeof(U);
    if constexpr (std::is_signed_v<U>) a.i = v; else a.u = v;
  } else if constexpr (std::is_floating_point_v<U>) {
    a.f = v;
  } else if constexpr (std::is_null_pointer_v<U>) {
    a.p = nullptr;
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    if constexpr (std::is_array_v<U>) {
      a.text = v;
      std::size_t n = 0;
      while (n < std::extent_v<U> && v[n] != '\0') ++n;
      a.length = n;
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
      a.text = v;
      a.length = v ? std::char_traits<char>::length(v) : 0;
    } else {
      std::string_view sv(v);
      a.text = sv.data();
      a.length = sv.size();
    }
  } else {
    a.p = static_cast<const void*>(v);
  }
  return a;
}

// Result of checking a format against argument kinds. code 0 = fine.
struct CheckResult {
  int code = 0;         // 1 too few, 2 too many, 3 type mismatch, 4 bad conversion, 5 star not int
  std::size_t arg = 0;  // 1-based argument number concerned
  char conversion = 0;
};

// Parses one conversion starting after '%' at fmt[pos]. Shared by the
// compile-time check and the run-time formatter.
struct Spec {
  char flags[6] = {};
  int nflags = 0;
  bool widthStar = false;
  int width = -1;
  bool precStar = false;
  int prec = -1;
  int narrow = 0;  // 1: h, 2: hh
  char conv = 0;
  std::size_t end = 0;  // index after the conversion character
  bool ok = false;
};

constexpr Spec ParseSpec(std::string_view f, std::size_t pos) {
  Spec s;
  std::size_t i = pos;
  while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0')) {
    if (s.nflags < 5) s.flags[s.nflags++] = f[i];
    ++i;
  }
  if (i < f.size() && f[i] == '*') {
    s.widthStar = true;
    ++i;
  } else {
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      s.width = (s.width < 0 ? 0 : s.width) * 10 + (f[i] - '0');
      if (s.width > 10000) return s;
      ++i;
    }
  }
  if (i < f.size() && f[i] == '.') {
    ++i;
    if (i < f.size() && f[i] == '*') {
      s.precStar = true;
      ++i;
    } else {
      s.prec = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        s.prec = s.prec * 10 + (f[i] - '0');
        if (s.prec > 10000) return s;
        ++i;
      }
    }
  }
  if (i < f.size() && f[i] == 'h') {
    ++i;
    s.narrow = 1;
    if (i < f.size() && f[i] == 'h') {
      ++i;
      s.narrow = 2;
    }
  } else if (i < f.size() && f[i] == 'l') {
    ++i;
    if (i < f.size() && f[i] == 'l') ++i;
  } else if (i < f.size() && (f[i] == 'j' || f[i] == 'z' || f[i] == 't' || f[i] == 'L')) {
    ++i;
  }
  if (i >= f.size()) return s;
  s.conv = f[i];
  s.end = i + 1;
  s.ok = std::string_view("diuoxXcfFeEgGsp").find(s.conv) != std::string_view::npos;
  return s;
}

constexpr bool Accepts(char conv, ArgKind k) {
  switch (conv) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c':
      return k == ArgKind::Signed || k == ArgKind::Unsigned;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
      return k == ArgKind::Floating;
    case 's':
      return k == ArgKind::Text;
    case 'p':
      return k == ArgKind::Pointer;
    default:
      return false;
  }
}

constexpr CheckResult Check(std::string_view f, const ArgKind* kinds, std::size_t n) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (i + 1 < f.size() && f[i + 1] == '%') {
      ++i;
      continue;
    }
    Spec s = ParseSpec(f, i + 1);
    if (!s.ok) return {4, next + 1, s.conv};
    for (bool star : {s.widthStar, s.precStar}) {
      if (!star) continue;
      if (next >= n) return {1, next + 1, s.conv};
      if (kinds[next] != ArgKind::Signed && kinds[next] != ArgKind::Unsigned) return {5, next + 1, s.conv};
      ++next;
    }
    if (next >= n) return {1, next + 1, s.conv};
    if (!Accepts(s.conv, kinds[next])) return {3, next + 1, s.conv};
    ++next;
    i = s.end - 1;
  }
  if (next < n) return {2, next + 1, 0};
  return {};
}

// Not constexpr on purpose: reaching it while compiling a literal format
// stops the build with this name in the message.
void FormatStringDoesNotMatchArguments();

std::string FormatImpl(std::string_view fmt, const FormatArg* args, std::size_t n);

}  // namespace detail

// A literal format checked against the argument types while compiling.
template <typename... Args>
struct FormatString {
  std::string_view text;
  template <typename S>
    requires std::convertible_to<const S&, std::string_view>
  consteval FormatString(const S& s) : text(s) {
    constexpr ArgKind kinds[sizeof...(Args) + 1] = {detail::KindOf<Args>()..., ArgKind::Pointer};
    if (detail::Check(text, kinds, sizeof...(Args)).code != 0) detail::FormatStringDoesNotMatchArguments();
  }
};

template <typename... Args>
std::string Format(FormatString<std::type_identity_t<Args>...> fmt, const Args&... args) {
  const FormatArg a[sizeof...(Args) + 1] = {detail::MakeArg(args)..., FormatArg{}};
  return detail::FormatImpl(fmt.text, a, sizeof...(Args));
}

// A format known only at run time; a mismatch gives an error text.
template <typename... Args>
std::string FormatRuntime(std::string_view fmt, const Args&... args) {
  const FormatArg a[sizeof...(Args) + 1] = {detail::MakeArg(args)..., FormatArg{}};
  return detail::FormatImpl(fmt, a, sizeof...(Args));
}

// Where numbered formats come from: the application installs the string
// table's lookup (null for unknown numbers). Null removes it.
void SetStringSource(const char* (*lookup)(int id));
// The text of a numbered string, or "<string N>" when it is unknown.
std::string LoadString(int id);

template <typename... Args>
std::string FormatNumbered(int id, const Args&... args) {
  return FormatRuntime(LoadString(id), args...);
}

}  // namespace tk
