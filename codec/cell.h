// The cells of the fiscal memory image: their layouts, the flag bits of their bytes, the
// little-endian fields, the packed closing date, and the texts of the two dates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

// Fiscal memory image: 128-byte cells, cell n at byte n * 128. Every field is a
// byte array so the layouts carry no padding and read the same on any host;
// multi-byte integers are little-endian and go through getWord/getDword, and the bits
// inside a byte through masks (the order of bit-fields is the compiler's to choose).

inline constexpr int CELL_SIZE = 128;
inline constexpr int CELL_COUNT = 4096;        // cells of a whole image (512 KiB)
inline constexpr int CELL_RECORD_LAST = 4031;  // record area: cells 0 ... 4031
inline constexpr int CELL_KEY_FIRST = 4080;    // key package: cells 4080 ... 4087
inline constexpr int CELL_KEY_LAST = 4087;

enum cellType_t {
  CT_EMPTY = 0,
  CT_FISCALID = 1,
  CT_ZREPORT = 2,
  CT_CLEAR = 3,
  CT_VAT = 4,
  CT_EVENT = 9,
  CT_EJID = 10,
  CT_EJPK = 11,
  CT_CUSTID = 13,
};

enum country_t { COUNTRY_HU = 1, COUNTRY_RO = 2, COUNTRY_SK = 3 };

enum eventType_t { EVT_Warning = 0, EVT_PrinterOff = 1, EVT_DisplayOff = 2, MAX_EVENTS = 3 };

enum warnFlags_t {
  WF_DAYS = 1 << 0,
  WF_LINES = 1 << 1,
  WF_CHARS = 1 << 2,
  WF_CUTS = 1 << 3,
  WF_USED = 1 << 4,
  WF_SERVICE_NEEDED = 1 << 7,
};

struct header_t {
  unsigned char date[4];  // BCD: year (2 bytes), month, day
  unsigned char time[3];  // BCD: hour, minute, second
  unsigned char flags;    // HDR_TYPE (cellType_t), HDR_CRC_PROTECT; bits 5-7 reserved
};

inline constexpr unsigned char HDR_TYPE = 0x0F;
inline constexpr unsigned char HDR_CRC_PROTECT = 0x10;

struct fiscalid_t {
  unsigned char number;
  unsigned char version;
  char signature[6];
  char country[3];  // "SK" in the Slovak layout
  unsigned char dualOption;
};

struct fiscalid_sk_t {
  fiscalid_t common;
  unsigned char filler[8];
  unsigned char flashCrc[4];
  char fiscalID[21];
  char taxID[21];
  char taxID2[21];
  char currency[16];
};

struct fiscalid_hu_t {
  fiscalid_t common;
  unsigned char filler1[8];
  unsigned char filler2[8];
  unsigned char flashCrc[4];
  char fiscalID[21];
};

struct fiscalid_ro_t {
  fiscalid_t common;
  unsigned char filler1[8];
  unsigned char flashCrc[4];
  char fiscalID[21];
  char taxID[21];
};

struct pcounter_t {
  unsigned char amount[6];  // midlong
  unsigned char count[2];   // word
};

struct zreport_sk_t {
  unsigned char number[2];
  unsigned char vatTableIndex;
  unsigned char receipts[2];
  unsigned char GT1[6];
  unsigned char GT3[6];
  unsigned char vatGross[4][6];  // rates A, B, C, D
  unsigned char vatValue[4][6];
  pcounter_t vratene;
  pcounter_t zlavy;
  pcounter_t zaporne;
  pcounter_t neplatny;
  pcounter_t storna;
  pcounter_t cash;
  unsigned char zdate[2];  // pdate_t
  unsigned char sigHash[3];
};

struct vatentry_t {
  unsigned char flags;   // VAT_USED, VAT_FREE, VAT_NAME_ONLY; bits 3-7 reserved
  unsigned char key[2];  // BCD rate in hundredths of a percent
  char name[16];
};

struct vattable_t {
  unsigned char zreport[2];
  unsigned char option;
  vatentry_t table[4];
};

inline constexpr unsigned char VAT_USED = 0x01;
inline constexpr unsigned char VAT_FREE = 0x02;
inline constexpr unsigned char VAT_NAME_ONLY = 0x04;

struct custline_t {
  char text[38];
  unsigned char format;  // CUST_DBL0, CUST_CENTER, CUST_DBL (two bits); bits 4-7 reserved
};

inline constexpr unsigned char CUST_DBL0 = 0x01;
inline constexpr unsigned char CUST_CENTER = 0x02;
inline constexpr unsigned char CUST_DBL = 0x0C;

struct custID_t {
  unsigned char number[2];
  custline_t line[3];
};

struct clear_t {
  unsigned char number[2];
  unsigned char type;
  unsigned char flashCrc[4];
};

struct warnLimits_t {
  unsigned char lastWarn[4];
  unsigned char days[4];
  unsigned char actDays[4];
  unsigned char lines[4];
  unsigned char lineCounter[4];
  unsigned char chars[4];
  unsigned char charCounter[4];
  unsigned char cuts[4];
  unsigned char cutCounter[4];
  unsigned char used[4];
  unsigned char actPcnt[4];
  unsigned char flags[4];  // warnFlags_t
};

struct event_t {
  unsigned char number[2];
  unsigned char eventType[4];  // eventType_t, signed 32-bit
  warnLimits_t limits;
};

struct ejid_t {
  char signature[9];
  char serialnum[13];
  char fiscalID[21];
  unsigned char mfBitmap[25];
};

inline constexpr int PUBKEY_DATA_SIZE = 110;

struct pubkey_t {
  unsigned char number;
  unsigned char count;
  unsigned char length[2];  // bytes of data in use
  unsigned char data[PUBKEY_DATA_SIZE];
};

struct cell_t {
  header_t header;
  union {
    unsigned char body[119];
    fiscalid_t fiscalid;
    fiscalid_sk_t fiscalid_sk;
    fiscalid_hu_t fiscalid_hu;
    fiscalid_ro_t fiscalid_ro;
    zreport_sk_t zreport;
    vattable_t vat;
    custID_t custid;
    clear_t clear;
    event_t event;
    ejid_t ejid;
    pubkey_t pubkey;
  };
  unsigned char crc;  // crc8 of bytes 0 ... 126
};

static_assert(sizeof(header_t) == 8);
static_assert(sizeof(fiscalid_t) == 12 && sizeof(fiscalid_sk_t) == 103);
static_assert(sizeof(fiscalid_hu_t) == 53 && sizeof(fiscalid_ro_t) == 66);
static_assert(sizeof(zreport_sk_t) == 118 && sizeof(vattable_t) == 79);
static_assert(sizeof(custID_t) == 119 && sizeof(clear_t) == 7 && sizeof(event_t) == 54);
static_assert(sizeof(ejid_t) == 68 && sizeof(pubkey_t) == 114);
static_assert(sizeof(cell_t) == CELL_SIZE);

inline unsigned getWord(const unsigned char* p) {
  return p[0] | unsigned{p[1]} << 8;
}
inline uint32_t getDword(const unsigned char* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void putWord(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void putDword(unsigned char* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
}

// A fixed-width text field up to its NUL, never past its width (a full field has none).
template <size_t N>
std::string_view fieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string_view(field, n);
}

// The bits of a flag byte: `mask` set or cleared, the others kept.
inline void setBits(unsigned char* byte, unsigned char mask, bool on) {
  *byte = static_cast<unsigned char>(on ? *byte | mask : *byte & ~mask);
}

inline int cellType(const header_t& h) {
  return h.flags & HDR_TYPE;
}
inline bool crcProtected(const header_t& h) {
  return (h.flags & HDR_CRC_PROTECT) != 0;
}
// The low nibble of byte 7 set to the type; the other bits kept.
inline void setCellType(header_t* h, int type) {
  h->flags = static_cast<unsigned char>((h->flags & ~HDR_TYPE) | (type & HDR_TYPE));
}

// pdate_t, a little-endian word: bits 0-6 year - 2000, bits 7-10 month, bits 11-15 day.
void pdateDecode(const unsigned char* zdate, int* day, int* month, int* year);
// The same from a day, a month and a year since 2000.
void pdateEncode(int day, int month, int year, unsigned char* zdate);

// Header from the local time of t; type goes into the low nibble of byte 7.
void makeCellHdr(cell_t* cell, int type, time_t t);

// "DD.MM.YYYY;hh:mm:ss" from the header's BCD bytes, printed as they stand.
inline constexpr size_t HDR_TEXT_SIZE = 24;
void hdrDateText(const header_t* hdr, char* buf, size_t size);
// "DD.MM.YYYY;" from a closing's pdate_t.
inline constexpr size_t ZDATE_TEXT_SIZE = 24;
void zdateText(const unsigned char* zdate, char* buf, size_t size);
