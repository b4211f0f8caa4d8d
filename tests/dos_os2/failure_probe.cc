// A test program of the DOS and OS/2 targets: started like GRENLIX, it
// divides by zero at an instruction that carries a symbol of its own, so that
// a whole run can hold the failure report's address to that instruction.
#include "runtime/runtime.h"

namespace {

// A copy of it would define the symbol twice: the link would fail, never the test.
__attribute__((noinline)) void DivideAtTheLabel() {
#if defined(__x86_64__) || defined(__i386__)
  volatile int zero = 0;
  int quotient = 1000;
  int remainder = 0;
  __asm__ volatile(
      "cltd\n\t"
      ".globl grenlix_probe_division\n"
      "grenlix_probe_division:\n\t"
      "idivl %2"
      : "+a"(quotient), "=&d"(remainder)
      : "r"(static_cast<int>(zero)));
#endif
}

}  // namespace

int main(int argc, char** argv) {
  StartUp(argc, argv);
  DivideAtTheLabel();
  EndProgram(0);
}
