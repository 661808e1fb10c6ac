// The checksum line of an OpenPGP armored block.
#pragma once

#include <cstddef>
#include <string>

// "=" and the base64 text of the CRC-24 of the data, most significant byte first.
std::string armorChecksum(const unsigned char* data, size_t len);
