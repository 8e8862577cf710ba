// Never part of a build that succeeds: a test builds it to see the
// compiler refuse results that are ignored.

#include "base/error.h"

vantle::outcome<int> described();
vantle::sys::result<int> called();

void drops_both() {
    described();
    called();
}
