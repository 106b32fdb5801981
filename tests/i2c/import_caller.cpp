// A link-time caller of Kavrel.dll: linked against the shipped import library, never run. The
// export check reads its import table.
#include "i2c/kavrel.h"

int main() {
    DWORD value = 0;
    return static_cast<int>(nvuI2CAccess32(0x04, &value, 0x02));
}
