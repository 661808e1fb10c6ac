-- Checks the SHA-1 digest chain of a journal file: every "@REGX=" line must hold the
-- base64 digest of all normalised signed-text lines before it, each followed by CR LF.
-- Usage: lua brenna.lua FILE
require "quillet"
require "hash"

local byte, sub, find = string.byte, string.sub, string.find
local concat, write = table.concat, io.write
local base64enc = quillet.base64enc

local SIGNED_MESSAGE = "-----BEGIN PGP SIGNED MESSAGE-----"
local SIGNATURE_LINE = "-----BEGIN PGP SIGNATURE-----\r\n" -- as normalised
local CHUNK = 65536
local HUGE = math.huge
-- No printer writes a line anywhere near this long: a longer one is damage, and the
-- reading ends there rather than hold it. A line longer than a read block is the only
-- kind that can be, and it is measured as its blocks are joined.
local MAX_LINE = 65536
local tooLong = false

local name = arg[1]
assert(name, "usage: lua brenna.lua FILE")
write(name, "\n")

local sha = hash.sha1()
local update, digest = sha.update, sha.digest
local f = assert(io.open(name, "rb"))

-- The file is read in blocks that are used as they are read: only a line that runs
-- from one block into the next is copied, into a small block of its own. So zero
-- bytes and lone CRs stay in their line, and memory holds one block and that line.
-- Every line in a block has a "\n" before it (the block's own, or a made-up one) and
-- one at its end (added to a last line that has none), so the bytes next to a line
-- can be read wherever it sits.
local ahead, aheadPos -- a block whose first line was served on its own; its second line

-- Returns the next block and the position of its first unread line, given the unread
-- rest of the current block; nil at the end of the file.
local function nextBlock(rest)
  if ahead then -- the block before was its first line, read to its end: no rest
    local block = ahead
    ahead = nil
    return block, aheadPos
  end
  if tooLong then return nil end
  local parts, n, length = { "\n", rest }, 2, #rest
  while true do
    local chunk, err = f:read(CHUNK)
    if err then error(name .. ": " .. err, 0) end -- unreadable, as a directory is
    n = n + 1
    if not chunk then
      if n == 3 and rest == "" then return nil end
      parts[n] = "\n"
      return concat(parts), 2
    end
    local nl = find(chunk, "\n", 1, true)
    length = length + (nl and nl - 1 or #chunk)
    if length > MAX_LINE then
      tooLong = true
      return nil
    end
    if nl then
      parts[n] = sub(chunk, 1, nl)
      ahead, aheadPos = chunk, nl + 1
      return concat(parts), 2
    end
    parts[n] = chunk
  end
end

local buf, pos = "\n", 2

local function nextLine()
  if not buf then return nil end -- the end of the file was reached
  local nl = find(buf, "\n", pos, true)
  while not nl do
    buf, pos = nextBlock(sub(buf, pos))
    if not buf then return nil end
    nl = find(buf, "\n", pos, true)
  end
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

-- The file must have the journal layout, or it holds text that no signature covers
-- and that a reader could take for the journal's: the lines before the signed text
-- are exactly these (trimmed; a function tells a line that fits).
local function startsWith(prefix, longer)
  return function(t) return sub(t, 1, #prefix) == prefix and #t > (longer or 0) end
end
local HEADER = {
  startsWith("Created: "), startsWith("UID: "), startsWith("Key: "),
  startsWith("     ", 5), function(t) return t == "" end,
  function(t) return t == SIGNED_MESSAGE end,
  function(t) return t == "Hash: SHA1" end, function(t) return t == "" end,
}
local layout = true

-- Echoes lines up to and including the first one for which stop() holds.
local function skipUntil(stop)
  while true do
    local line = nextLine()
    if not line then return false end
    lineNo = lineNo + 1
    line = trim(line)
    write("skip:\t", line, "\n")
    local fits = HEADER[lineNo]
    if not (fits and fits(line)) then layout = false end
    if stop(line) then return true end
  end
end

-- The normalised form of a line (given with its line end), followed by CR LF. Lines
-- that need one repeat: every document prints the same centred header. So the forms
-- of short lines are remembered; the table starts over when it grows large.
local normalForm, remembered = {}, 0
local function normalise(line)
  -- Trailing white space goes first, so "-  " keeps its dash.
  local text = trim(line)
  if sub(text, 1, 2) == "- " then text = sub(text, 3) end
  local normal = text .. "\r\n"
  if #line <= 128 then
    if remembered == 4096 then normalForm, remembered = {}, 0 end
    normalForm[line] = normal
    remembered = remembered + 1
  end
  return normal
end

local lastValid, mismatch, chainLines, complete = 0, false, 0, false

-- One pass over the signed text. Most lines read in the file exactly as they enter the
-- digest: a printable last character, CR LF, no "- " to remove. They are not fed one
-- by one: the run of them from `span` on goes into the digest in one piece when a line
-- that differs, a chain digest or the end of the block is reached.
local function check()
  local buf, pos, n = buf, pos, lineNo
  local find, byte, sub = find, byte, sub
  local span = pos

  -- Chain digest lines are found by searching the block for "@REGX=", once per such
  -- line rather than by looking at every line; one passed by inside a line is searched
  -- for again. Lines that start with "-" (escaped lines, the end marker) are told by
  -- their first byte, which is read with the end of the line before.
  local nextChain, first
  local function mark()
    nextChain = find(buf, "@REGX=", pos, true) or HUGE
    first = byte(buf, pos)
  end

  mark()
  while true do
    local nl = find(buf, "\n", pos, true)
    if not nl then
      if span < pos then update(sha, sub(buf, span, pos - 1)) end
      repeat
        buf, pos = nextBlock(sub(buf, pos))
        if not buf then return end
        nl = find(buf, "\n", pos, true)
      until nl
      span = pos
      mark()
    end
    n = n + 1
    local b2, b1, _, nextFirst = byte(buf, nl - 2, nl + 1)
    if b1 ~= 13 or b2 <= 32 or first == 45 or pos >= nextChain then
      local normal -- the normalised line and CR LF, when the bytes in the file differ
      if b1 ~= 13 or b2 == 32 or b2 == 9 or b2 == 13 then
        local line = sub(buf, pos, nl)
        normal = normalForm[line] or normalise(line)
      end
      local from = pos -- where the line starts once unescaped
      if first == 45 or pos >= nextChain then
        if first == 45 then
          local second = byte(buf, pos + 1)
          if second == 32 then
            from = pos + 2
          elseif (normal or sub(buf, pos, nl)) == SIGNATURE_LINE then
            -- Only the unescaped marker ends the signed text: "- " + marker is text.
            complete = true
            return buf, nl + 1
          else
            layout = false -- an unescaped dash line is armor to OpenPGP, not text
          end
        end
        if nextChain < from then nextChain = find(buf, "@REGX=", from, true) or HUGE end
        if nextChain == from then
          nextChain = find(buf, "@REGX=", nl, true) or HUGE
          -- Everything before the chain digest line goes into the digest first.
          update(sha, sub(buf, span, pos - 1))
          span = pos
          local stored = normal and sub(normal, 7, -3) or sub(buf, from + 6, nl - 2)
          local computed = base64enc(digest(sha))
          if stored ~= computed then
            write(n, "\n", "orig:\t", stored, "\n", "cals:\t", computed, "\n")
            mismatch = true
            return
          end
          lastValid = n
          chainLines = chainLines + 1
        end
      end
      if normal or from > pos then
        -- The run ends before the line. A normalised line goes in on its own; an
        -- escaped one starts the next run after its "- ".
        if span < pos then update(sha, sub(buf, span, pos - 1)) end
        if normal then
          update(sha, normal)
          span = nl + 1
        else
          span = from
        end
      end
    end
    first = nextFirst
    pos = nl + 1
  end
end

-- After the signed text: the signature block (armor headers, a blank line, base64 lines,
-- the checksum line, the end line), a blank line, the "Closed: " line and nothing more.
local function tailFits()
  local line = nextLine()
  while line and trim(line) ~= "" do
    local t = trim(line)
    if not find(t, ": ", 1, true) or byte(t) == 45 then return false end
    line = nextLine()
  end
  local data = 0
  while line do
    line = nextLine()
    local t = line and trim(line) or ""
    if byte(t) == 61 then -- "=": the checksum line
      if data == 0 or #t ~= 5 or find(t, "[^%w+/]", 2) then return false end
      break
    end
    if not find(t, "^[%w+/]+=?=?$") then return false end
    data = data + 1
  end
  line = nextLine()
  if not line or trim(line) ~= "-----END PGP SIGNATURE-----" then return false end
  line = nextLine()
  if not line or trim(line) ~= "" then return false end
  line = nextLine()
  if not line or sub(trim(line), 1, 8) ~= "Closed: " then return false end
  return nextLine() == nil
end

if skipUntil(function(l) return l == SIGNED_MESSAGE end)
    and skipUntil(function(l) return l == "" end) then
  local rest, at = check()
  if rest then
    buf, pos = rest, at
    layout = layout and tailFits()
  end
end
f:close()

-- A file counts as valid only when it has the journal layout and its whole signed text
-- was checked and carried a chain.
if not mismatch and complete and chainLines > 0 and layout and not tooLong then
  write("ejFile is valid\n")
else
  write("ejFile invalid\n", "last valid line is\t", lastValid, "\n")
end
