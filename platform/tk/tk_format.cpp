/*
 * Formats printf-style text from arguments that carry their kind and width. FormatImpl first
 * checks the whole format and returns an error text on a mismatch; only then does it walk the
 * format, rebuild each conversion from its parsed pieces and hand it to Append, so the caller's
 * format is never passed to snprintf. Text arguments are padded and cut by hand. LoadString
 * supplies numbered strings through one lookup shared by the whole program.
 */
#include "platform/tk/tk_format.h"

#include <cstdio>
#include <string>

namespace tk {

namespace {

// No lock guards this pointer, so it has to be set before other threads call LoadString.
const char* (*g_stringSource)(int) = nullptr;

const char* KindName(ArgKind k) {
  switch (k) {
    case ArgKind::Signed: return "a signed integer";
    case ArgKind::Unsigned: return "an unsigned integer";
    case ArgKind::Floating: return "a floating-point number";
    case ArgKind::Text: return "a text";
    case ArgKind::Pointer: return "a pointer";
  }
  return "?";
}

// printf with a spec we built ourselves from checked parts, so the argument
// type always matches the conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename T>
void Append(std::string& out, const std::string& spec, T value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  // snprintf returns the length without the closing zero, so 127 characters still fit in small and
  // 128 need the second pass.
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  out.append(big.data(), static_cast<std::size_t>(n));
}

#pragma GCC diagnostic pop

// 4294967295 held in a 4-byte unsigned reads as -1 here; widening it straight to 64 bits would
// print the large number.
long long AsSigned(const FormatArg& a) {
  if (a.kind == ArgKind::Signed) return a.i;
  // An unsigned value under %d reads as the signed number of its own width.
  switch (a.bytes) {
    case 1: return static_cast<signed char>(a.u);
    case 2: return static_cast<short>(a.u);
    case 4: return static_cast<int>(a.u);
    default: return static_cast<long long>(a.u);
  }
}

unsigned long long AsUnsigned(const FormatArg& a) {
  if (a.kind == ArgKind::Unsigned) return a.u;
  // A negative value under %u/%x reads as the unsigned number of its own width.
  switch (a.bytes) {
    case 1: return static_cast<unsigned char>(a.i);
    case 2: return static_cast<unsigned short>(a.i);
    case 4: return static_cast<unsigned int>(a.i);
    default: return static_cast<unsigned long long>(a.i);
  }
}

std::string ErrorText(const detail::CheckResult& r, std::string_view fmt, const FormatArg* args,
                      std::size_t n) {
  std::string t = "<format error: ";
  switch (r.code) {
    case 1: t += "too few arguments (" + std::to_string(n) + ")"; break;
    case 2: t += "too many arguments (" + std::to_string(n) + ")"; break;
    case 3:
      t += "argument " + std::to_string(r.arg) + " is " + KindName(args[r.arg - 1].kind) + " but %" +
           std::string(1, r.conversion) + " needs another type";
      break;
    case 4:
      // A zero conversion means the parser stopped before reaching one, either at the end of the
      // format or at a width or precision above 10000.
      t += r.conversion ? "unknown conversion %" + std::string(1, r.conversion) : std::string("unfinished conversion");
      break;
    case 5: t += "argument " + std::to_string(r.arg) + " for '*' is not an integer"; break;
    default: t += "unknown"; break;
  }
  t += " in \"";
  t.append(fmt.data(), fmt.size());
  t += "\">";
  return t;
}

}  // namespace

namespace detail {

void FormatStringDoesNotMatchArguments() {}

std::string FormatImpl(std::string_view f, const FormatArg* args, std::size_t n) {
  ArgKind kinds[64];
  if (n > 64) return "<format error: more than 64 arguments>";
  for (std::size_t k = 0; k < n; ++k) kinds[k] = args[k].kind;
  const CheckResult r = Check(f, kinds, n);
  // The loop below relies on this check: each args[next++] stays inside n and each spec has a
  // known conversion.
  if (r.code != 0) return ErrorText(r, f, args, n);

  std::string out;
  out.reserve(f.size() + 16);
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    const Spec s = ParseSpec(f, i + 1);
    // end is the index after the conversion and the loop adds one: for "%5d" at 0, end is 3, i
    // becomes 2 and the next turn reads 3.
    i = s.end - 1;
    // The same limit ParseSpec sets for written numbers; it also keeps the negation of width from
    // overflowing.
    auto clampInt = [](long long v) { return v > 10000 ? 10000LL : (v < -10000 ? -10000LL : v); };
    bool left = false;
    for (int k = 0; k < s.nflags; ++k) left = left || s.flags[k] == '-';
    long long width = s.width;
    if (s.widthStar) {
      width = clampInt(AsSigned(args[next++]));
      // As in printf, a negative "*" width means left-aligned: -8 becomes the flag '-' and 8. A
      // negative "*" precision counts as none given.
      if (width < 0) {
        left = true;
        width = -width;
      }
    }
    int prec = s.prec;
    if (s.precStar) prec = static_cast<int>(clampInt(AsSigned(args[next++])));
    std::string spec = "%";
    spec.append(s.flags, static_cast<std::size_t>(s.nflags));
    if (left && spec.find('-') == std::string::npos) spec += '-';
    if (width >= 0) spec += std::to_string(width);
    if (prec >= 0) spec += "." + std::to_string(prec);
    const FormatArg& a = args[next++];
    switch (s.conv) {
      case 'd':
      case 'i': {
        long long v = AsSigned(a);
        // The format's own length modifier is not in spec; "ll" matches the long long passed. %hd
        // with 70000 prints 4464, which is 70000 - 65536.
        if (s.narrow == 1) v = static_cast<short>(v);
        if (s.narrow == 2) v = static_cast<signed char>(v);
        Append(out, spec + "lld", v);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v = AsUnsigned(a);
        if (s.narrow == 1) v = static_cast<unsigned short>(v);
        if (s.narrow == 2) v = static_cast<unsigned char>(v);
        Append(out, spec + "ll" + s.conv, v);
        break;
      }
      case 'c':
        Append(out, spec + "c", static_cast<int>(static_cast<unsigned char>(AsUnsigned(a))));
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
        Append(out, spec + "L" + s.conv, a.f);
        break;
      case 's': {
        const char* t = a.text ? a.text : "(null)";
        std::size_t len = a.text ? a.length : 6;
        // Copied by length, as the text need not end in a zero. For "%8.2s" and "abc", len is 2
        // and pad is 6.
        if (prec >= 0 && static_cast<std::size_t>(prec) < len) len = static_cast<std::size_t>(prec);
        const std::size_t pad = width > 0 && static_cast<std::size_t>(width) > len
                                    ? static_cast<std::size_t>(width) - len : 0;
        if (!left) out.append(pad, ' ');
        out.append(t, len);
        if (left) out.append(pad, ' ');
        break;
      }
      case 'p':
        Append(out, spec + "p", a.p);
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace detail

void SetStringSource(const char* (*lookup)(int id)) { g_stringSource = lookup; }

std::string LoadString(int id) {
  if (g_stringSource) {
    if (const char* t = g_stringSource(id)) return t;
  }
  // The placeholder holds no '%', so FormatNumbered with arguments turns it into a "too many
  // arguments" error that still shows the number.
  return "<string " + std::to_string(id) + ">";
}

}  // namespace tk
