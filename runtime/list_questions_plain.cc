// The targets read the list as the file named and nothing more: no other
// files, no check, and no words for a failure beyond their own messages; and
// they replace an information file whatever it held.
#include "runtime/runtime.h"

ShortText FailureReason(int) { return ShortText(); }
ShortText FailureSubject(int, bool* refusal) {
  *refusal = false;
  return ShortText();
}
ListCheck ListCheckOf(const TextFile&) { return ListCheck{}; }
ListCheck ListHeaderOf(const TextFile&) { return ListCheck{}; }
ShortText ListFileRead(const TextFile&, int) { return ShortText(); }
bool LeftAsItWas(const TextFile&) { return false; }
