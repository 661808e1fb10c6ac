// Lua 5.1 module hash: MD5 and SHA-1 objects with running digests. Nothing here may
// hold a C++ object with a destructor across a Lua call that can raise (longjmp).
#include <lua.hpp>

#include "journal/hashcore.h"

namespace {

constexpr const char* kTypeName[2] = {"MD5 Hash", "SHA1 Hash"};
constexpr const char* kExpected[2] = {"MD5 Hash: expected", "SHA1 Hash: expected"};

// luaL_checkudata, with the metatable the method holds as its upvalue: the chain check
// calls update thousands of times, and a lookup of the type name each time shows.
template <hash::DigestKind K>
hash::digest_t* checkDigest(lua_State* L) {
  auto* d = static_cast<hash::digest_t*>(lua_touserdata(L, 1));
  if (d != nullptr && lua_getmetatable(L, 1)) {
    bool ours = lua_rawequal(L, -1, lua_upvalueindex(1)) != 0;
    lua_pop(L, 1);
    if (ours) {
      if (d->state == nullptr) luaL_argerror(L, 1, kExpected[K]);  // its state could not be made
      return d;
    }
  }
  luaL_typerror(L, 1, kTypeName[K]);
  return nullptr;
}

template <hash::DigestKind K>
int methodInit(lua_State* L) {
  hash::digest_t* d = checkDigest<K>(L);
  if (hash::digestInit(d) != 0) return luaL_error(L, "%s: init failed", kTypeName[K]);
  lua_settop(L, 1);
  return 1;
}

template <hash::DigestKind K>
int methodUpdate(lua_State* L) {
  hash::digest_t* d = checkDigest<K>(L);
  size_t len = 0;
  const char* s = luaL_checklstring(L, 2, &len);
  if (s == nullptr) luaL_argerror(L, 2, "string expexted");
  if (hash::digestUpdate(d, s, len) != 0) return luaL_error(L, "%s: update failed", kTypeName[K]);
  lua_settop(L, 1);
  return 1;
}

template <hash::DigestKind K>
int methodDigest(lua_State* L) {
  hash::digest_t* d = checkDigest<K>(L);
  unsigned char md[64];
  int n = hash::digestValue(d, md, sizeof md);
  if (n < 0) return luaL_error(L, "%s: digest failed", kTypeName[K]);
  lua_pushlstring(L, reinterpret_cast<const char*>(md), static_cast<size_t>(n));
  return 1;
}

template <hash::DigestKind K>
int methodGc(lua_State* L) {
  auto* d = static_cast<hash::digest_t*>(luaL_checkudata(L, 1, kTypeName[K]));
  if (d != nullptr) hash::digestClose(d);
  return 0;
}

template <hash::DigestKind K>
int construct(lua_State* L) {
  static const luaL_Reg methods[] = {{"init", methodInit<K>},
                                     {"update", methodUpdate<K>},
                                     {"digest", methodDigest<K>},
                                     {"__gc", methodGc<K>},
                                     {nullptr, nullptr}};
  // The user datum comes first, empty, so a failure below leaks nothing.
  auto* d = static_cast<hash::digest_t*>(lua_newuserdata(L, sizeof(hash::digest_t)));
  d->state = nullptr;
  d->kind = K;
  luaL_newmetatable(L, kTypeName[K]);
  for (const luaL_Reg* m = methods; m->name != nullptr; ++m) {
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, m->func, 1);
    lua_setfield(L, -2, m->name);
  }
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  if (hash::digestOpen(d, K) != 0) return luaL_error(L, "%s: cannot create", kTypeName[K]);
  return 1;
}

const luaL_Reg kFunctions[] = {
    {"md5", construct<hash::DK_MD5>}, {"sha1", construct<hash::DK_SHA1>}, {nullptr, nullptr}};

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_hash(lua_State* L) {
  luaL_register(L, "hash", kFunctions);
  return 1;
}
