// Status codes of the printer and of the library, with their severities and texts.
#include <array>

#include "vamorctl/internal.h"
#include "vamorctl/vamorctl.h"

namespace {

// Maps a status code to its severity and message, for codes the printer sends as well as those the
// library sets itself. Both ways of looking up a code, lookupError inside the library and
// vamorGetError for callers of the C interface, end in the same linear search over one constant
// table. A code without a row of its own gets the last row, so a lookup has a result for any int.
// Nothing here changes at run time, and no call has to come first.
constexpr int E = SEVERITY_ERROR;
// Success and warning are both nonzero while an error is 0, so a caller testing a returned
// severity for truth treats a warning such as 26 as success.
constexpr int K = SEVERITY_OK;
constexpr int W = SEVERITY_WARNING;

// Searched in this order; the last row also stands for every code not listed.
constexpr std::array<ErrorEntry, 148> kErrors = {{
    {0, K, "Rendben"},
    {1, E, "Paraméter 1 hibás"},
    {2, E, "Paraméter 2 hibás"},
    {3, E, "Paraméter 3 hibás"},
    {4, E, "Paraméter 4 hibás"},
    {5, E, "Paraméter 5 hibás"},
    {6, E, "Paraméter 6 hibás"},
    {7, E, "Paraméter 7 hibás"},
    {8, E, "Paraméter 8 hibás"},
    {9, E, "Paraméter 9 hibás"},
    {10, E, "Paraméter 10 hibás"},
    {11, E, "Túlcsordulás"},
    {12, E, "Alulcsordulás"},
    {13, E, "Szám formátum"},
    {14, E, "Dátum formátum hibás"},
    {15, E, "Idő formátum hibás"},
    {16, E, "HibasDatum"},
    {17, E, "HibasIdo"},
    {18, E, "Előjel"},
    {19, E, "ParancsFormaHiba"},
    {20, E, "CRChiba"},
    {21, E, "Adóoszám"},
    {22, E, "Hibás üzemmód/állapot"},
    {23, E, "NincsNyitva"},
    {24, E, "Nyitott nap"},
    {25, E, "Lezárt nap"},
    {26, W, "Adómemória betelt"},
    {27, E, "Adómemória cserélt"},
    {28, E, "Adómemória hibás"},
    {29, E, "RAM hiba"},
    {30, E, "EPROM égetési hiba"},
    {31, W, "120-nál kevesebb zárás cella"},
    {32, E, "Nyomtatás folyamatban"},
    {33, E, "Blokkolt mód"},
    {34, E, "Lezárt"},
    {35, E, "Parameter"},
    {36, E, "NemNyitott"},
    {37, E, "NincsTetel"},
    {38, E, "Végösszeg eltérés"},
    {39, E, "Fizetve"},
    {40, E, "Szoveg"},
    {41, E, "Vevőkijelző nem üzemkész"},
    {42, E, "Tétel összeg túl nagy"},
    {43, E, "Napi forgalom túl nagy"},
    {44, E, "GrandTotal túl nagy"},
    {45, E, "Nyugta összeg negatív"},
    {46, E, "Blokkzaras"},
    {47, E, "MarElesitve"},
    {48, E, "Adódoboz szám hibás"},
    {49, E, "TizedesJegyHiba"},
    {50, E, "SeqIndexError"},
    {51, E, "SeqLenError"},
    {52, E, "AfaIndex"},
    {53, E, "AfaTablaBetelt"},
    {54, E, "InvalidGDRegister"},
    {55, E, "Pénztár szám"},
    {56, E, "APszám hiba"},
    {57, E, "Adószám fortmai hiba"},
    {58, E, "MemoryTypeError"},
    {59, E, "SzovegIndex"},
    {60, E, "RAM törlés kulcs hiba"},
    {61, E, "A nyomtató nem üzemkész"},
    {62, E, "PrinterBufferFull"},
    {63, W, "Nyomtatás elindítva"},
    {64, E, "Plus15Ev"},
    {65, E, "KisebbDatum"},
    {66, E, "EpromNincs"},
    {67, E, "Engedmény"},
    {68, E, "Engedmény típus"},
    {69, E, "SlipNotPresent"},
    {70, E, "SlipNotInserted"},
    {71, E, "SlipCancelled"},
    {72, E, "NoValidation"},
    {73, E, "Nincs kifizetve"},
    {74, E, "InvalidStation"},
    {75, E, "InvalidPitch"},
    {76, E, "Mennyiség"},
    {77, E, "Egységár"},
    {78, E, "Nyomtatás megszakítva"},
    {79, E, "Nem ismételhető"},
    {80, E, "Azonosító nincs"},
    {81, E, "Fizetési mód"},
    {82, E, "DIPindex"},
    {83, E, "DIPvalue"},
    {84, E, "Megszakitva"},
    {85, E, "CellaTipus"},
    {86, E, "CommandIndex"},
    {87, E, "AFAattrib"},
    {88, E, "IDTablaBetelt"},
    {89, E, "AddressError"},
    {90, E, "SizeError"},
    {91, E, "TimeOut"},
    {92, E, "Intervallum"},
    {93, E, "Tétel sor formátum hiba"},
    {100, E, "--- not used ---"},
    {101, E, "--- not used ---"},
    {102, E, "Napzárás most nem végezhető"},
    {211, E, "Paraméter 11 hibás"},
    {212, E, "Paraméter 12 hibás"},
    {213, E, "Paraméter 13 hibás"},
    {214, E, "Paraméter 14 hibás"},
    {215, E, "Paraméter 15 hibás"},
    {216, E, "Paraméter 16 hibás"},
    {217, E, "Paraméter 17 hibás"},
    {218, E, "Paraméter 18 hibás"},
    {219, E, "Paraméter 19 hibás"},
    {220, E, "Paraméter 20 hibás"},
    {221, E, "MezoIndex"},
    {261, E, "TicketPrnError"},
    {263, E, "TicketPrnPending"},
    {255, E, "Hibás parancs"},
    {300, E, "Kulcspár nincs előkészítve"},
    {301, E, "Kulcspár mér előkészítve"},
    {302, E, "CF kártua nem elérhető"},
    {303, W, "CF kártya majdnem betelt"},
    {304, E, "CF kártya betelt"},
    {305, E, "CF kártya nem üres"},
    {306, E, "CF kártya üres"},
    {310, E, "Archiválász szükséges"},
    {311, E, "Napló file nyitási hiba"},
    {312, E, "Napló file nincs megnyitva"},
    {320, E, "TFTP: InvalidTranscode"},
    {321, E, "TFTP: NoMoreFile"},
    {322, E, "TFTP: TransferError"},
    {323, E, "TFTP: InvalidHost"},
    {330, E, "TFTP:"},
    {340, E, "DES3 kulcs nincs előkészítve"},
    {341, E, "DES3 kulcs már előkészítve"},
    {342, E, "DES3 előkészítés hiba"},
    {343, E, "Idegen EPROM"},
    {350, E, "Másolatpéldány hiba"},
    {360, E, "EURO váltás nincs előkészítve"},
    {361, E, "Már EURO-ra kapcsolva"},
    {362, E, "Valuta index hiba"},
    {363, E, "Valuta nincs beállítva"},
    {364, E, "A valuta használatban"},
    {365, E, "EURO váltás szükséges"},
    {370, E, "Nap zárás szükséges"},
    {997, E, "Firmware cserélt"},
    {998, E, "Firmware hiba"},
    {999, E, "Not implemented (yet)"},
    {-1, E, "TimeOut"},
    {-2, E, "StateMachine internal error"},
    {-3, E, "Válasz CRC hiba"},
    {-4, E, "Válasz puffer túlcsordulás"},
    {-997, E, "Access denied"},
    {-998, E, "FiscalPrinter nincs megnyitva"},
    {-999, E, "Ismeretlen hiba"},
}};

}  // namespace

namespace vamorctl {

// A view of the constant table, not a copy: it stays valid for the whole run and its rows cannot
// be changed through it. The catch-all row is included as the last element.
std::span<const ErrorEntry> errorTable() {
  return kErrors;
}

// Returns a reference into the constant table, so the caller may keep it and must not free
// anything. The result's code can differ from the one asked for: 94 has no row, so the search runs
// on to the last one and the returned entry holds -999. Code that needs the original number has to
// keep it separately.
const ErrorEntry& lookupError(int code) {
  for (const ErrorEntry& e : kErrors) {
    // The second test makes the VAMOR_RC_UNKNOWN row match whatever was asked, which ends the
    // search there. That row must therefore stay last, as a row placed after it would never be
    // found. The rows are not sorted by number (255 follows 263), so a binary search would not
    // work on them.
    if (e.code == code || e.code == VAMOR_RC_UNKNOWN) return e;
  }
  return kErrors.back();
}

}  // namespace vamorctl

// Returns the severity and, if out is given, fills in the whole entry; a null out is allowed when
// the severity is enough. Code 0 returns SEVERITY_OK and 63 SEVERITY_WARNING, while an unlisted
// code returns SEVERITY_ERROR.
extern "C" int vamorGetError(int code, ErrorEntry* out) {
  const ErrorEntry& e = vamorctl::lookupError(code);
  // The entry is copied but its message still points at the library's constant text, so the caller
  // must not free it.
  if (out) *out = e;
  return e.severity;
}
