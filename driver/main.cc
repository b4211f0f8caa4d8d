#include "driver/driver.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  StartUp(argc, argv);
  RunProtected(RunDriver);
}
