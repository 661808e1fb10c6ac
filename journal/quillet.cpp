// Lua 5.1 module quillet: hexadecimal, base64 and CRC-24 codecs. A result buffer is
// the caller's stack array when it fits (a digest's base64 text, many times per
// journal) and Lua user data otherwise, so a raised error (longjmp) cannot leak it.
#include <lua.hpp>

#include "journal/quilletcore.h"

namespace {

constexpr size_t kSmall = 256;

void* scratch(lua_State* L, size_t size, unsigned char (&small)[kSmall]) {
  return size <= kSmall ? small : lua_newuserdata(L, size);
}

int hex2bin(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  size_t size = quillet::hex2binSize(n);
  unsigned char small[kSmall];
  auto* buf = static_cast<unsigned char*>(scratch(L, size, small));
  long len = quillet::hex2bin(s, n, buf, size);
  if (len < 0) return luaL_error(L, "hex2bin: result does not fit");
  lua_pushlstring(L, reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  return 1;
}

int bin2hex(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  bool upper = lua_toboolean(L, 2) != 0;
  size_t size = quillet::bin2hexSize(n);
  unsigned char small[kSmall];
  auto* buf = static_cast<char*>(scratch(L, size, small));
  long len = quillet::bin2hex(reinterpret_cast<const unsigned char*>(s), n, upper, buf, size);
  if (len < 0) return luaL_error(L, "bin2hex: result does not fit");
  lua_pushlstring(L, buf, static_cast<size_t>(len));
  return 1;
}

int base64enc(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  size_t size = quillet::base64encSize(n);
  unsigned char small[kSmall];
  auto* buf = static_cast<char*>(scratch(L, size, small));
  long len = quillet::base64enc(reinterpret_cast<const unsigned char*>(s), n, buf, size);
  if (len < 0) return luaL_error(L, "base64enc: result does not fit");
  lua_pushlstring(L, buf, static_cast<size_t>(len));
  return 1;
}

int base64dec(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  size_t size = quillet::base64decSize(n);
  unsigned char small[kSmall];
  auto* buf = static_cast<unsigned char*>(scratch(L, size, small));
  long len = quillet::base64dec(s, n, buf, size);
  if (len < 0) return luaL_error(L, "base64dec: invalid base64 text");
  lua_pushlstring(L, reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  return 1;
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
