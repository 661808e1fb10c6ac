-- The modules hash and quillet as lua5.1 loads them (run from the directory that
-- holds hash.so and quillet.so). Rows: { name, function, arguments, expected }.
require "quillet"
require "hash"

local failures = 0
local function fail(name, msg)
  failures = failures + 1
  io.stderr:write("FAIL ", name, ": ", msg, "\n")
end

local function hex(s)
  return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

local function show(v)
  if type(v) == "string" then return "\"" .. hex(v) .. "\"" end
  return tostring(v)
end

local function runRows(rows)
  for _, row in ipairs(rows) do
    local name, fn, args, expected = row[1], row[2], row[3], row[4]
    local results = { pcall(fn, unpack(args, 1, args.n or #args)) }
    if not results[1] then
      fail(name, "raised " .. tostring(results[2]))
    elseif #results ~= 2 then
      fail(name, "returned " .. (#results - 1) .. " values")
    elseif results[2] ~= expected then
      fail(name, "got " .. show(results[2]) .. ", want " .. show(expected))
    end
  end
end

-- Rows: { name, function, arguments, pattern the error message must match }.
local function errorRows(rows)
  for _, row in ipairs(rows) do
    local name, fn, args, pattern = row[1], row[2], row[3], row[4]
    local ok, err = pcall(fn, unpack(args, 1, args.n or #args))
    if ok then
      fail(name, "did not raise")
    elseif not string.find(tostring(err), pattern) then
      fail(name, "raised " .. tostring(err) .. ", want " .. pattern)
    end
  end
end

local SHA1_EMPTY = quillet.hex2bin("da39a3ee5e6b4b0d3255bfef95601890afd80709")
local SHA1_ABC = quillet.hex2bin("a9993e364706816aba3e25717850c26c9cd0d89d")
local MD5_EMPTY = quillet.hex2bin("d41d8cd98f00b204e9800998ecf8427e")
local MD5_ABC = quillet.hex2bin("900150983cd24fb0d6963f7d28e17f72")

local function chained(ctor, ...)
  local h = ctor()
  for i = 1, select("#", ...) do h = h:update((select(i, ...))) end
  return h:digest()
end

runRows {
  { "registered as globals", function() return type(hash) .. type(quillet) end, {}, "tabletable" },
  { "sha1 fresh", function() return hash.sha1():digest() end, {}, SHA1_EMPTY },
  { "md5 fresh", function() return hash.md5():digest() end, {}, MD5_EMPTY },
  { "sha1 ignores extra arguments", function() return hash.sha1(1, 2):digest() end, {}, SHA1_EMPTY },
  { "sha1 a then bc", chained, { hash.sha1, "a", "bc" }, SHA1_ABC },
  { "sha1 abc at once", chained, { hash.sha1, "abc" }, SHA1_ABC },
  { "md5 chained", chained, { hash.md5, "ab", "", "c" }, MD5_ABC },
  { "update takes a number in its string form", chained, { hash.sha1, 12 },
    quillet.hex2bin("7b52009b64fd0a2a49e6d8a939753077792b0554") },
  { "update counts zero bytes", function()
      return hash.sha1():update("a\0b"):digest() ~= hash.sha1():update("ab"):digest()
    end, {}, true },
  { "digest twice is the same", function()
      local h = hash.sha1():update("abc")
      return h:digest() == h:digest()
    end, {}, true },
  { "update after digest runs on", function()
      local h = hash.sha1():update("a")
      h:digest()
      return h:update("bc"):digest()
    end, {}, SHA1_ABC },
  { "init restarts", function()
      local h = hash.sha1():update("xyz")
      return h:init():digest()
    end, {}, SHA1_EMPTY },
  { "init returns the object", function()
      local h = hash.md5()
      return rawequal(h:init(), h) and rawequal(h:update("x"), h)
    end, {}, true },
  { "metatables by name", function()
      local reg = debug.getregistry()
      return getmetatable(hash.md5()) == reg["MD5 Hash"] and getmetatable(hash.sha1()) == reg["SHA1 Hash"]
        and reg["SHA1 Hash"].__index == reg["SHA1 Hash"]
    end, {}, true },

  { "hex2bin 4142", quillet.hex2bin, { "4142" }, "AB" },
  { "hex2bin mixed case", quillet.hex2bin, { "aAfF" }, "\170\255" },
  { "hex2bin 4G", quillet.hex2bin, { "4G" }, "\255" },
  { "hex2bin G4", quillet.hex2bin, { "G4" }, "\244" },
  { "hex2bin odd length drops the last character", quillet.hex2bin, { "41424" }, "AB" },
  { "hex2bin empty", quillet.hex2bin, { "" }, "" },
  { "bin2hex lower", quillet.bin2hex, { "\255\0" }, "ff00" },
  { "bin2hex upper", quillet.bin2hex, { "\255\0", true }, "FF00" },
  { "bin2hex false is lower", quillet.bin2hex, { "\255\0", false }, "ff00" },
  { "bin2hex 0 is true", quillet.bin2hex, { "\171", 0 }, "AB" },

  { "base64enc empty", quillet.base64enc, { "" }, "" },
  { "base64enc one byte", quillet.base64enc, { "A" }, "QQ==" },
  { "base64enc two bytes", quillet.base64enc, { "AB" }, "QUI=" },
  { "base64enc three bytes", quillet.base64enc, { "ABC" }, "QUJD" },
  { "base64enc digest is 28 with one pad", function()
      local t = quillet.base64enc(hash.sha1():digest())
      return #t .. t:sub(-1) .. select(2, t:gsub("=", ""))
    end, {}, "28=1" },
  { "base64dec QUJD", quillet.base64dec, { "QUJD" }, "ABC" },
  { "base64dec QUI=", quillet.base64dec, { "QUI=" }, "AB" },
  { "base64dec stops at =", quillet.base64dec, { "QUI=QUJD" }, "AB" },
  { "base64dec round trip", function()
      local s = ""
      for i = 0, 255 do s = s .. string.char(i) end
      return quillet.base64dec(quillet.base64enc(s)) == s
    end, {}, true },

  { "crc24 check value", quillet.crc24, { "123456789" }, 0x21CF02 },
  { "crc24 empty", quillet.crc24, { "" }, 0xB704CE },
  { "crc24 raw bytes low first", quillet.crc24, { "123456789", true }, "\2\207\33" },
  { "crc24 nil second argument", quillet.crc24, { "123456789", nil, n = 2 }, 0x21CF02 },
}

local sha = hash.sha1()
errorRows {
  { "hex2bin no argument", quillet.hex2bin, {}, "bad argument #1 to '%?' %(string expected, got no value%)" },
  { "bin2hex table", quillet.bin2hex, { {} }, "bad argument #1 to '%?' %(string expected, got table%)" },
  { "base64enc nil", quillet.base64enc, { nil, n = 1 }, "bad argument #1 .*string expected, got nil" },
  { "base64dec bad character", quillet.base64dec, { "QU JD" }, "base64dec" },
  { "base64dec zero byte", quillet.base64dec, { "QU\0D" }, "base64dec" },
  { "base64dec line end", quillet.base64dec, { "QUJD\n" }, "base64dec" },
  { "crc24 boolean", quillet.crc24, { true }, "bad argument #1 .*string expected, got boolean" },
  { "update without data", function() return sha:update() end, {},
    "bad argument #1 to 'update' %(string expected, got no value%)" },
  { "update with a table", function() return sha:update({}) end, {},
    "bad argument #1 to 'update' %(string expected, got table%)" },
  { "sha1 method on md5 object", function() return sha.update(hash.md5(), "x") end, {},
    "bad argument #1 to 'update' %(SHA1 Hash expected, got userdata%)" },
  { "md5 digest on a string", function() return hash.md5().digest("x") end, {},
    "bad argument #1 to 'digest' %(MD5 Hash expected, got string%)" },
  { "init on nothing", function() return sha.init() end, {},
    "bad argument #1 to 'init' %(SHA1 Hash expected, got no value%)" },
}

if failures > 0 then
  io.stderr:write(failures, " failure(s)\n")
  os.exit(1)
end
print("modules ok")
