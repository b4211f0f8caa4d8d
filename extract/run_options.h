// What the command line asks of an extraction run: the driver fills it in,
// the run reads it.
#pragma once

#include <cstdint>

#include "publish/format.h"
#include "runtime/short_text.h"

// What the command line asks of the run.
struct RunOptions {
  bool extract_regions = true;
  bool extract_hosts = true;
  bool overwrite_output = false;
  // A list whose own CRC does not match its header is refused, not only
  // warned about (where the edition checks lists).
  bool strict_check = false;
  // No zone echo: only refusals, failures and a CRC that does not match its
  // header are said.
  bool quiet = false;
  // A list's CRC is not held against it: neither warned about nor refused
  // (a network that publishes its lists with a wrong one).
  bool ignore_crc = false;
  // An information file that already holds what the run would write is left
  // as it was in every case; with this the run ends with a status of its own.
  bool unchanged_status = false;
  // One line on the list read: its files, date, day number and CRC verdict.
  bool verbose = false;
  // What the run writes: the information file, or (the native edition) the
  // network in a format for scripts and the web.
  publish::Format format = publish::Format::kText;
  // Where not 0 (the native edition): the argument word --changes=OLD, or
  // --changes alone, by its number; the changes from the list OLD (alone:
  // the list before the one read, where its name finds it) to the one read
  // are written, in the format, instead of the information. (A number, not
  // the name, so that the targets' runs carry no more than they did.)
  int changes_word = 0;
  // The native edition: the list recorded in the history database named in
  // place of the information file (--history).
  bool history = false;
  // The native edition: every node line published, with its own fields
  // (--nodes), in a format for scripts and the web.
  bool nodes = false;
  // Where not 0 (the native edition): the argument word that holds --find's
  // WHAT, by its number, and how many characters before WHAT it has
  // ("--find=WHAT": 7; WHAT as a word of its own: 0). Only the nodes whose
  // address is WHAT, or whose system name or sysop holds it, are written.
  int find_word = 0;
  int find_skip = 0;

  // The zone echo: under -z, unless quiet.
  bool EchoesZones() const { return !extract_regions && !quiet; }
};

// The list OLD that the word --changes=OLD names; empty for any other word,
// --changes alone (the list before the one read) and --changes= among them. The driver knows the
// option by it and the run takes the name from it: the value is cut in this one place.
inline ShortText ChangesListOf(const ShortText& word) {
  const ShortText option("--changes=");
  if (word.Length() <= option.Length() || Substring(word, 1, option.Length()) != option)
    return ShortText();
  return Substring(word, option.Length() + 1, kShortTextCapacity);
}
