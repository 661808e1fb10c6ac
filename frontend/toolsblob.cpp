// The tool blob (a Qt binary resource) linked into the program as it is.
#include "frontend/toolsblob.h"

__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".global kestrin_tools_rcc\n"
    "kestrin_tools_rcc:\n"
    ".incbin \"" KESTRIN_TOOLS_RCC
    "\"\n"
    ".byte 0\n"
    ".previous\n");
