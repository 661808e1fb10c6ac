-- Checks the SHA-1 digest chain of a journal file: every "@REGX=" line must hold the
-- base64 digest of all normalised signed-text lines before it, each followed by CR LF.
-- Usage: lua brenna.lua FILE
require "quillet"
require "hash"

local byte, sub, find = string.byte, string.sub, string.find
local concat, write = table.concat, io.write
local base64enc = quillet.base64enc

local SIGNED_MESSAGE = "-----BEGIN PGP SIGNED MESSAGE-----"
local SIGNATURE_BEGIN = "-----BEGIN PGP SIGNATURE-----"
local CHUNK = 65536
local BLANKS8 = "        "
local HUGE = math.huge
local RULE = string.rep("-", 44) -- separator line, written dash-escaped
local RULE_ESCAPED, RULE_CRLF = "- " .. RULE .. "\r\n", RULE .. "\r\n"

local name = arg[1]
assert(name, "usage: lua brenna.lua FILE")
write(name, "\n")

local sha = hash.sha1()
local f = assert(io.open(name, "rb"))

-- The file is read in blocks, so zero bytes and lone CRs stay in their line and memory
-- holds one block plus the line being read. Every line in buf has a "\n" before it (a
-- made-up one for the first), so line starts can be searched for as "\n" + prefix.
local buf, pos = "\n", 2

-- Called when no line end follows pos: reads on until one does. Returns the position
-- of the next "\n" in the new buf (pos is then 2), #buf + 1 for a last line without a
-- line end, or nil at the end of the file.
local function fill()
  local parts, n = { "\n", sub(buf, pos) }, 2
  pos = 2
  while true do
    local chunk, err = f:read(CHUNK)
    if err then error(name .. ": " .. err, 0) end -- unreadable, as a directory is
    if not chunk then
      buf = concat(parts)
      if buf == "\n" then return nil end
      return #buf + 1
    end
    n = n + 1
    parts[n] = chunk
    if find(chunk, "\n", 1, true) then
      buf = concat(parts)
      return find(buf, "\n", 2, true)
    end
  end
end

local function nextLine()
  local nl = find(buf, "\n", pos, true) or fill()
  if not nl then return nil end
  local line = sub(buf, pos, nl - 1)
  pos = nl + 1
  return line
end

-- Removes the run of blanks, tabs, CR and LF at the end of a line.
local function trim(line)
  local e = #line
  local c = byte(line, e)
  while c == 32 or c == 9 or c == 13 or c == 10 do
    e = e - 1
    c = byte(line, e)
  end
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

-- One pass over the signed text. A line that ends in CR LF right after a character other
-- than a blank, tab or CR, does not start with "-", is no "@REGX=" line and is not the
-- last line reads in the file exactly as it enters the digest, so runs of such lines
-- are fed straight from the block; every other line is normalised on its own. Pieces
-- wait in `pending` until a chain digest needs them.
local function check()
  local pending, np = {}, 0
  local span = pos -- start of the run of lines that enter the digest as they stand
  -- Where the next line starting with "-" or "@REGX=" begins (its "\n"); found once
  -- per such line instead of looking at every line's first byte.
  local nextDash, nextChain = 0, 0
  while true do
    local nl = find(buf, "\n", pos, true)
    if not nl then
      if span < pos then
        np = np + 1
        pending[np] = sub(buf, span, pos - 1)
      end
      if np > 0 then
        sha:update(concat(pending, "", 1, np))
        np = 0
      end
      nl = fill()
      span, nextDash, nextChain = pos, 0, 0
      if not nl then return end
    end
    lineNo = lineNo + 1
    local before = pos - 1
    if nextDash < before then nextDash = find(buf, "\n-", before, true) or HUGE end
    if nextChain < before then nextChain = find(buf, "\n@REGX=", before, true) or HUGE end
    local e = nl - 1
    local b2, b1 = byte(buf, e - 1, e)
    if nextDash == before and b1 == 13 and sub(buf, pos, nl) == RULE_ESCAPED then
      -- The escaped separator, one in every few lines: its normalised form is known.
      pending[np + 1] = sub(buf, span, before)
      pending[np + 2] = RULE_CRLF
      np = np + 2
      span = nl + 1
    elseif b1 ~= 13 or e <= pos or b2 == 32 or b2 == 9 or b2 == 13 or nextDash == before
        or nextChain == before or nl > #buf then
      local c = b1
      if c == 13 and e >= pos then
        e = e - 1
        c = b2
      end
      -- Eight blanks at a time first: padded document lines end in long runs of them.
      if c == 32 then
        while e - 7 >= pos and sub(buf, e - 7, e) == BLANKS8 do e = e - 8 end
        c = byte(buf, e)
      end
      while e >= pos and (c == 32 or c == 9 or c == 13) do
        e = e - 1
        c = byte(buf, e)
      end
      if nextDash == before or nextChain == before then
        if span < pos then
          np = np + 1
          pending[np] = sub(buf, span, before)
        end
        local line = sub(buf, pos, e)
        if nextDash == before then
          -- The unescaped marker ends the signed text; "- " + marker is document text.
          if line == SIGNATURE_BEGIN then
            complete = true
            return
          end
          if byte(line, 2) == 32 then line = sub(line, 3) end
        end
        if byte(line, 1) == 64 and sub(line, 1, 6) == "@REGX=" then
          if np > 0 then
            sha:update(concat(pending, "", 1, np))
            np = 0
          end
          local stored = sub(line, 7)
          local computed = base64enc(sha:digest())
          if stored ~= computed then
            write(lineNo, "\n", "orig:\t", stored, "\n", "cals:\t", computed, "\n")
            mismatch = true
            return
          end
          lastValid = lineNo
          chainLines = chainLines + 1
        end
        pending[np + 1] = line
      else
        -- Only the line end changes: the run so far and this line go in one piece.
        pending[np + 1] = sub(buf, span, e)
      end
      pending[np + 2] = "\r\n"
      np = np + 2
      span = nl + 1
    end
    if np > 512 then
      sha:update(concat(pending, "", 1, np))
      np = 0
    end
    pos = nl + 1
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
