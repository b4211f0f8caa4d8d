// Bytes of the list made into the text of a published format: CP437 to
// UTF-8, and each format's escaping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace publish {

// What becomes of the bytes 00h-1Fh and 7Fh. Data formats keep them as the
// control characters they are (JSON escapes them, CSV quotes them), so that a
// script gets what the list holds; a page cannot hold control characters at
// all, so it shows them as DOS draws them: CP437's glyphs (a smiling face
// for 01h, a house for 7Fh), and 00h, which DOS draws blank, as a visible
// symbol for NUL.
enum class Controls : bool { kKept, kGlyphs };

// The list's bytes (CP437) as UTF-8.
std::string Cp437ToUtf8(std::string_view bytes, Controls controls);

// The list's bytes in a text that is read on a terminal (the changes, a
// node found): shown as the console shows a name, its controls escaped, so
// that a list can neither drive the terminal nor forge a line.
void AppendListText(std::string* out, std::string_view list_bytes);

// A file's name as given, as UTF-8: what is valid UTF-8 stays as it is, a
// byte that is not part of a valid sequence is read as CP437 (a name written
// on DOS); controls as above.
std::string FileNameToUtf8(std::string_view bytes, Controls controls);

// UTF-8 text as a JSON string, quotes included: the controls and the
// characters no reader should meet as they are (runtime/shown_text.h: C1
// controls, controls of direction, line separators, noncharacters) as \uXXXX.
void AppendJsonString(std::string* out, std::string_view text);

// The list's bytes (CP437, controls kept) as a JSON string: the same bytes as
// AppendJsonString of Cp437ToUtf8, made in one pass without the UTF-8 copy
// (every node's fields go through it).
void AppendJsonCp437(std::string* out, std::string_view list_bytes);
// The same of the field with every underscore a blank (Blanked).
void AppendJsonCp437Blanked(std::string* out, std::string_view list_bytes);
// The same written at `at`, which has JsonRoom(list_bytes.size()) bytes of
// room (more than the string takes): where it ends. For writers that make
// room for a whole entry at once.
inline constexpr size_t kMostJsonPerByte = 6;  // "\u2302"
constexpr size_t JsonRoom(size_t list_bytes) { return kMostJsonPerByte * list_bytes + 2; }
char* PutJsonCp437(char* at, std::string_view list_bytes);
char* PutJsonCp437Blanked(char* at, std::string_view list_bytes);

// Whether a spreadsheet would open the field as a formula, which can call
// functions, fetch from the network or start a program: it begins with =, @,
// a tab or a CR, or with + or - followed by anything but ASCII letters,
// digits, blanks and - + . / _ (so "-Unpublished-" and "+7-095-555-1234",
// which no formula can do harm with, stay as they are).
bool OpensAsFormula(std::string_view text);

// UTF-8 text as a CSV field (RFC 4180): quoted, quotes doubled, when it holds
// a comma, a quote or a control character (CR and LF among them); a field
// that OpensAsFormula quoted and with a ' in front, which a spreadsheet takes
// for "text follows" (OWASP's advice on CSV injection).
void AppendCsvField(std::string* out, std::string_view text);

// UTF-8 text in HTML, in an element or a quoted attribute: &, <, >, " and '
// as references; the characters no reader should meet as they are, which a
// page may not hold or which turn the text around, as U+FFFD.
void AppendHtml(std::string* out, std::string_view text);

}  // namespace publish
