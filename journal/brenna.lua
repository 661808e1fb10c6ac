-- Checks the SHA-1 digest chain of a journal file: every "@REGX=" line must hold the
-- base64 digest of all normalised signed-text lines before it, each followed by CR LF.
-- Usage: lua brenna.lua FILE
require "quillet"
require "hash"

local byte, sub, find = string.byte, string.sub, string.find
local write = io.write

local SIGNED_MESSAGE = "-----BEGIN PGP SIGNED MESSAGE-----"
local SIGNATURE_BEGIN = "-----BEGIN PGP SIGNATURE-----"
local CHUNK = 65536

local name = arg[1]
assert(name, "usage: lua brenna.lua FILE")
write(name, "\n")

local sha = hash.sha1()
local f = assert(io.open(name, "rb"))

-- Lines come from fixed-size blocks, so zero bytes and CR stay in the line as they are;
-- a line longer than a block is gathered in pieces and joined once.
local concat = table.concat
local buf, pos = "", 1

local function nextLine()
  local nl = find(buf, "\n", pos, true)
  if nl then
    local line = sub(buf, pos, nl - 1)
    pos = nl + 1
    return line
  end
  local parts = {sub(buf, pos)}
  while true do
    local chunk = f:read(CHUNK)
    if not chunk then
      buf, pos = "", 1
      local line = concat(parts)
      if line == "" then return nil end
      return line
    end
    nl = find(chunk, "\n", 1, true)
    if nl then
      parts[#parts + 1] = sub(chunk, 1, nl - 1)
      buf, pos = chunk, nl + 1
      return concat(parts)
    end
    parts[#parts + 1] = chunk
  end
end

-- Removes the run of blanks, tabs, CR and LF at the end of a line.
local function trim(line)
  local e = #line
  local c = byte(line, e)
  if c ~= 32 and c ~= 9 and c ~= 13 and c ~= 10 then return line end
  repeat
    e = e - 1
    c = byte(line, e)
  until c ~= 32 and c ~= 9 and c ~= 13 and c ~= 10
  return sub(line, 1, e)
end

local lineNo = 0

-- Echoes lines up to and including the first one for which stop() holds.
local function skipUntil(stop)
  while true do
    local line = nextLine()
    if not line then return false end
    lineNo = lineNo + 1
    line = trim(line)
    write("skip:\t", line, "\n")
    if stop(line) then return true end
  end
end

local lastValid, mismatch, chainLines, complete = 0, false, 0, false

local function check()
  while true do
    local line = nextLine()
    if not line then return end
    lineNo = lineNo + 1
    line = trim(line)
    -- The unescaped marker ends the signed text; "- " + marker is document text.
    if line == SIGNATURE_BEGIN then
      complete = true
      return
    end
    if byte(line, 1) == 45 and byte(line, 2) == 32 then line = sub(line, 3) end
    if sub(line, 1, 6) == "@REGX=" then
      local stored = sub(line, 7)
      local computed = quillet.base64enc(sha:digest())
      if stored ~= computed then
        write(lineNo, "\n", "orig:\t", stored, "\n", "cals:\t", computed, "\n")
        mismatch = true
        return
      end
      lastValid = lineNo
      chainLines = chainLines + 1
    end
    sha:update(line)
    sha:update("\r\n")
  end
end

if skipUntil(function(l) return l == SIGNED_MESSAGE end)
    and skipUntil(function(l) return l == "" end) then
  check()
end
f:close()

-- A file counts as valid only when its whole signed text was checked and carried a chain.
if not mismatch and complete and chainLines > 0 then
  write("ejFile is valid\n")
else
  write("ejFile invalid\n", "last valid line is\t", lastValid, "\n")
end
