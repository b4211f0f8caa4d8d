// The targets show their usage screen, not the native edition's help
// (driver/help.cc): their console is never this system's.
#include "driver/driver.h"

void WriteHelp() {}
