// Text helpers of the project model: UTF-8 names to 8-bit ISO characters and
// 16-bit Joliet units, case folding, and the model's messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace prj {

// Decodes UTF-8 into code points; a byte that does not start a valid
// sequence reads as its Latin-1 character.
std::vector<char32_t> DecodeUtf8(std::string_view text);

// UTF-8 to 8-bit characters: code points up to 255 are kept as that byte,
// all others are dropped.
std::string Utf8To8Bit(std::string_view text);

// 8-bit (Latin-1) characters to UTF-8.
std::string Latin1ToUtf8(std::string_view text);

// Whether a text is well-formed UTF-8 (no stray or overlong sequences, no
// surrogates, nothing beyond U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Windows-1252 text to UTF-8 (the five codes that name no character become
// the control characters of the same number).
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to Windows-1252; false (out undefined) when a character has no
// Windows-1252 form.
bool Utf8ToCp1252(std::string_view text, std::string& out);

// UTF-8 to host-order UTF-16 units, at most maxUnits; code points beyond the
// basic plane become "_".
std::vector<uint16_t> Utf8ToUnits(std::string_view text, size_t maxUnits);

// A Joliet name never holds the characters Joliet forbids: control
// characters and * / : ; ? \ become "_", as characters a name cannot hold
// do elsewhere. A version number at the end (";" and digits, as discs
// written elsewhere record it) is no forbidden character and stays.
inline bool IsJolietForbidden(uint16_t u) {
  return u < 0x20 || u == '*' || u == '/' || u == ':' || u == ';' || u == '?' || u == '\\';
}
void MapJolietUnits(uint16_t* units, size_t count);
// Utf8ToUnits, then MapJolietUnits.
std::vector<uint16_t> Utf8ToJolietUnits(std::string_view text, size_t maxUnits);

// The longest start of a UTF-8 text that holds at most maxChars characters
// and never ends inside one (a stray byte counts as one character).
std::string CutUtf8(std::string_view text, size_t maxChars);

// Units to UTF-8 (surrogate pairs joined, a lone surrogate becomes "_").
std::string UnitsToUtf8(const uint16_t* units, size_t count);

// Units to 8-bit characters: units up to 255 kept, the rest dropped.
std::string UnitsTo8Bit(const uint16_t* units, size_t count);

// Case folding used for every "without regard to case" comparison of names:
// a-z and the Latin-1 lower-case letters fold to upper case.
inline uint16_t FoldUnit(uint16_t u) {
  if (u >= 'a' && u <= 'z') return static_cast<uint16_t>(u - 32);
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<uint16_t>(u - 32);
  return u;
}
inline unsigned char FoldChar(unsigned char c) { return static_cast<unsigned char>(FoldUnit(c)); }
std::string Fold(std::string_view text8);
// Case-insensitive three-way comparison of 8-bit texts (-1, 0, 1).
int CompareNoCase(std::string_view a, std::string_view b);
// Case-sensitive three-way comparison of 8-bit texts as unsigned bytes.
int CompareBytes(std::string_view a, std::string_view b);

// Messages shown by the model. The text comes from the installed string
// table when it has the number, else from the model's own German default.
std::string MessageText(int id, const std::string& arg = std::string());
void ShowError(int id, const std::string& arg = std::string());
// A finished text in an error box.
void ShowErrorText(const std::string& text);

// Yes/no question ("Ja"/"Nein"). The application installs the handler; the
// default answers "Nein".
using QuestionHandler = bool (*)(const std::string& text);
void SetQuestionHandler(QuestionHandler handler);
bool AskYesNo(int id, const std::string& arg = std::string());

// Message numbers the model uses.
enum MessageId {
  kMsgNoMemory = 1000,
  kMsgInternalError = 2005,
  kMsgUnknownReference = 2072,
  kMsgSourceGone = 3768,
  kMsgNameExists = 3769,
  kMsgCannotOpen = 3770,
  kMsgAutorunExists = 3972,
};

}  // namespace prj
