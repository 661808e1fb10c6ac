// Lua 5.1 module quillet: hexadecimal, base64 and CRC-24 codecs. A result buffer is
// the caller's stack array when it fits (a digest's base64 text, many times per
// journal) and Lua user data otherwise, so a raised error (longjmp) cannot leak it.
#include <lua.hpp>

#include "journal/quilletcore.h"

namespace {

constexpr size_t kSmall = 256;

// Converts argument 1 by convert(text, length, buffer, capacity) into a buffer of
// size(length) bytes and pushes the result; fault is the error when convert fails.
template <typename Convert>
int pushConverted(lua_State* L, size_t (*size)(size_t), Convert convert, const char* fault) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  size_t capacity = size(n);
  unsigned char small[kSmall];
  auto* buf =
      static_cast<unsigned char*>(capacity <= kSmall ? small : lua_newuserdata(L, capacity));
  long len = convert(s, n, buf, capacity);
  if (len < 0) return luaL_error(L, "%s", fault);
  lua_pushlstring(L, reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  return 1;
}

const unsigned char* bytes(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}
char* chars(unsigned char* s) {
  return reinterpret_cast<char*>(s);
}

int hex2bin(lua_State* L) {
  return pushConverted(L, quillet::hex2binSize, quillet::hex2bin, "hex2bin: result does not fit");
}

int bin2hex(lua_State* L) {
  const bool upper = lua_toboolean(L, 2) != 0;
  return pushConverted(
      L, quillet::bin2hexSize,
      [upper](const char* s, size_t n, unsigned char* out, size_t cap) {
        return quillet::bin2hex(bytes(s), n, upper, chars(out), cap);
      },
      "bin2hex: result does not fit");
}

int base64enc(lua_State* L) {
  return pushConverted(
      L, quillet::base64encSize,
      [](const char* s, size_t n, unsigned char* out, size_t cap) {
        return quillet::base64enc(bytes(s), n, chars(out), cap);
      },
      "base64enc: result does not fit");
}

int base64dec(lua_State* L) {
  return pushConverted(L, quillet::base64decSize, quillet::base64dec,
                       "base64dec: invalid base64 text");
}

int crc24(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  uint32_t crc = quillet::crc24of(reinterpret_cast<const unsigned char*>(s), n);
  if (lua_toboolean(L, 2)) {
    unsigned char raw[3];
    quillet::crc24raw(crc, raw);
    lua_pushlstring(L, reinterpret_cast<const char*>(raw), 3);
  } else {
    lua_pushnumber(L, static_cast<lua_Number>(crc));
  }
  return 1;
}

const luaL_Reg kFunctions[] = {{"hex2bin", hex2bin},     {"bin2hex", bin2hex},
                               {"base64enc", base64enc}, {"base64dec", base64dec},
                               {"crc24", crc24},         {nullptr, nullptr}};

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_quillet(lua_State* L) {
  luaL_register(L, "quillet", kFunctions);
  return 1;
}
