// The tools the program carries, as one Qt binary resource registered at start.
#pragma once

extern "C" const unsigned char kestrin_tools_rcc[];
