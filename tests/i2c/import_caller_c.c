/* A link-time caller of Kavrel.dll written in C: the header compiles as C, and its stdcall
   declaration binds to the shipped import library. Never run; the export check reads its import
   table. */
#include "i2c/kavrel.h"

int main(void) {
    DWORD value = 0;
    return (int)nvuI2CAccess32(0x04, &value, 0x02);
}
