/*
 * Converts names between UTF-8, 8-bit characters, Windows-1252 and 16-bit units, compares them
 * with or without regard to case, and builds the message texts. DecodeUtf8 sits under the
 * conversions that start from UTF-8: it gives code points, and its caller then drops a character
 * the target cannot hold, replaces it by "_" or reports failure. AppendUtf8 is the way back.
 * MessageText feeds both the error boxes and the yes/no question, whose handler is the only state
 * kept here.
 */
#include "project/prj_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/kt_messages.h"
#include "lib/kt_uihooks.h"

namespace prj {

// Malformed input does not fail: a byte that belongs to no valid sequence yields one character of
// its own. The result therefore has at most as many entries as the text has bytes, which is what
// the reserve relies on.
std::vector<char32_t> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    // The smallest code point that needs this many bytes; anything below it is an overlong form.
    // C0 80 decodes to 0, which is under 0x80, and so reads as two single bytes.
    char32_t minimum = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
      minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
      minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
      minimum = 0x10000;
    }
    // The whole sequence must lie within the text before a continuation byte is read. len is still
    // 0 for the lead bytes 0x80 to 0xBF and 0xF8 to 0xFF.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (ok && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(c);  // Latin-1 reading of a stray byte
      // Only the one byte is passed, so what follows a bad lead byte is tried afresh: E2 82 41
      // gives U+00E2, U+0082 and "A".
      ++i;
    }
  }
  return out;
}

// A text of 7-bit characters only decodes to those very characters.
static bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string Utf8To8Bit(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // "ä" (C3 A4) becomes the single byte E4, while the euro sign (U+20AC) leaves nothing behind, so
  // the result can be empty for a text that is not.
  for (char32_t cp : DecodeUtf8(text))
    if (cp <= 0xFF) out.push_back(static_cast<char>(cp));
  return out;
}

// Encodes without checking: surrogates and values past U+10FFFF have to be kept out by the caller.
// U+20AC comes out as E2 82 AC.
static void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Applies the same tests as DecodeUtf8 but gives up at the first failure instead of reading the
// byte as Latin-1. A change to the rules belongs in both. An empty text is valid.
bool IsValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// The characters of the Windows-1252 codes 0x80 to 0x9F (0 where the code
// names none).
static constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    // 0 means "no entry", both for codes outside the table and for the five unnamed ones; the byte
    // is then its own code point. 0x80 gives U+20AC, 0x81 gives U+0081.
    const char16_t high = c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : 0;
    AppendUtf8(out, high ? high : c);
  }
  return out;
}

bool Utf8ToCp1252(std::string_view text, std::string& out) {
  out.clear();
  for (char32_t cp : DecodeUtf8(text)) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // cp is at least 0x80 here, so the zero entries of the table cannot match by accident.
    const char16_t* at = std::find(std::begin(kCp1252High), std::end(kCp1252High), cp);
    // A control character from 0x80 to 0x9F fits only where the table names none, the reverse of
    // Cp1252ToUtf8: U+0081 goes back to byte 0x81, but U+0080 fails because that byte means the
    // euro sign.
    if (cp >= 0x80 && cp < 0xA0) at = kCp1252High[cp - 0x80] ? std::end(kCp1252High) : kCp1252High + (cp - 0x80);
    if (at == std::end(kCp1252High)) return false;
    out.push_back(static_cast<char>(0x80 + (at - kCp1252High)));
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) AppendUtf8(out, c);
  return out;
}

std::vector<uint16_t> Utf8ToUnits(std::string_view text, size_t maxUnits) {
  if (IsAscii(text)) {
    const size_t n = std::min(text.size(), maxUnits);
    return std::vector<uint16_t>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::vector<uint16_t> out;
  for (char32_t cp : DecodeUtf8(text)) {
    if (out.size() >= maxUnits) break;
    // One unit per character and no surrogate pairs, so the cut at maxUnits cannot split a
    // character.
    out.push_back(cp > 0xFFFF ? uint16_t('_') : static_cast<uint16_t>(cp));
  }
  return out;
}

void MapJolietUnits(uint16_t* units, size_t count) {
  size_t end = count;  // where a version number begins
  size_t digits = count;
  while (digits > 0 && units[digits - 1] >= '0' && units[digits - 1] <= '9') --digits;
  // A version needs a digit after the ";" and something before it. In "A;1" digits stops at 2 and
  // end becomes 1, so the ";" stays; in ";1" digits stops at 1 and the ";" is mapped like any
  // other.
  if (digits < count && digits > 1 && units[digits - 1] == ';') end = digits - 1;
  for (size_t i = 0; i < end; ++i)
    if (IsJolietForbidden(units[i])) units[i] = '_';
}

std::vector<uint16_t> Utf8ToJolietUnits(std::string_view text, size_t maxUnits) {
  // The cut comes first; the mapping then swaps unit for unit and leaves the length alone. A
  // version number counts toward maxUnits.
  std::vector<uint16_t> out = Utf8ToUnits(text, maxUnits);
  MapJolietUnits(out.data(), out.size());
  return out;
}

// Length in bytes of the character that starts at s[i], as DecodeUtf8
// reads it (1 for a stray byte).
static size_t CharBytes(const unsigned char* s, size_t n, size_t i) {
  const unsigned char c = s[i];
  size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (len == 1 || i + len > n) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((s[i + k] & 0xC0) != 0x80) return 1;
  return len;
}

std::string CutUtf8(std::string_view text, size_t maxChars) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < maxChars; ++chars) i += CharBytes(s, text.size(), i);
  return std::string(text.substr(0, i));
}

std::string UnitsToUtf8(const uint16_t* units, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    uint16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
      // below passes the second half, which would otherwise be taken for a lone surrogate.
      char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back('_');
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string UnitsTo8Bit(const uint16_t* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (units[i] <= 0xFF) out.push_back(static_cast<char>(units[i]));
  return out;
}

// Takes 8-bit characters, not UTF-8: the bytes E0 to FE count as letters here, and that range
// includes UTF-8 lead bytes.
std::string Fold(std::string_view text8) {
  std::string out(text8);
  for (char& c : out) c = static_cast<char>(FoldChar(static_cast<unsigned char>(c)));
  return out;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  // Equal bytes fold alike: the common prefix is passed eight bytes at a time.
  size_t i = 0;
  for (uint64_t x, y; i + 8 <= n; i += 8) {
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    // Unequal bytes may still fold alike, as "a" and "A" do, so the differing block is left to the
    // byte loop, which goes on from the same i.
    if (x != y) break;
  }
  for (; i < n; ++i) {
    unsigned char x = FoldChar(static_cast<unsigned char>(a[i]));
    unsigned char y = FoldChar(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // The common part folds alike, so the shorter text sorts first: "AB" comes before "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

int CompareBytes(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  // An empty view may carry a null pointer, which memcmp must not be given even for a length of 0.
  int r = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (r != 0) return r < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// German defaults of the model's messages, used until the application's
// string table knows them.
static const char* DefaultText(int id) {
  switch (id) {
    case kMsgNoMemory: return "Nicht genügend Arbeitsspeicher für diese Operation";
    case kMsgInternalError: return "Interner Fehler";
    case kMsgUnknownReference: return "Unbekannte Referenz in Datei (%li)";
    case kMsgSourceGone: return "Die Referenz zu '%s' existiert nicht mehr!";
    case kMsgNameExists: return "Eine Datei mit Namen '%s' existiert bereits!";
    case kMsgCannotOpen: return "Die Datei '%s' kann nicht geöffnet werden!";
    case kMsgAutorunExists:
      return "Die Datei AUTORUN.INF existiert bereits in diesem Projekt.\nSoll sie jetzt ersetzt "
             "werden?";
    default: return nullptr;
  }
}

std::string MessageText(int id, const std::string& arg) {
  const char* table = KT_Message(id);
  std::string fallback = "Meldung " + std::to_string(id);
  // A table text that reads just "Meldung " and the number counts as no entry, so the model's own
  // default gets its turn before that placeholder is shown.
  if (table && fallback != table) return KT_FormatMessage(id, arg);
  if (const char* own = DefaultText(id)) return KT_FormatText(own, arg);
  return KT_FormatMessage(id, arg);
}

void ShowError(int id, const std::string& arg) { KT_GetUiHooks().ErrorBox(MessageText(id, arg)); }

void ShowErrorText(const std::string& text) { KT_GetUiHooks().ErrorBox(text); }

static QuestionHandler g_question = nullptr;

void SetQuestionHandler(QuestionHandler handler) { g_question = handler; }

bool AskYesNo(int id, const std::string& arg) {
  if (!g_question) return false;
  return g_question(MessageText(id, arg));
}

}  // namespace prj
