// The report's words in each language: every label, heading and verdict of the page.
#pragma once

namespace audit {

// Every label of the page in each language.
struct Labels {
  // Copied to ReportDoc::lang; its first letter also selects the Slovak wording of the cells read.
  const char* lang;
  const char* title;
  const char* dkp;
  const char* owner;
  // Shown when every owner line in the fiscal memory is empty.
  const char* noOwner;
  const char* taxId;
  const char* fingerprint;
  const char* algorithms;
  // Stands before the names of the digest algorithms, as in "signatures SHA1"; noSignatures
  // replaces both when there are none.
  const char* signaturesWith;
  const char* noSignatures;
  // Follows "; " in the algorithms row, so it starts in lower case and continues a sentence.
  const char* legacy;
  const char* tool;
  const char* secondOpinion;
  const char* agrees;
  // The list of disagreements follows directly, so the text must lead into it; agrees ends its
  // row.
  const char* disagrees;
  const char* time;
  const char* zRecords;
  const char* journals;
  const char* statement;
  const char* table;
  // This header and the five after it are broken at every space, one word to a line, so each space
  // makes the header row taller. The verdict's header stays whole.
  const char* colZ;
  const char* colDate;
  const char* colFile;
  const char* colChain;
  const char* colSignature;
  const char* colCross;
  const char* colVerdict;
  const char* chainValid;
  const char* chainBroken;
  const char* sigValid;
  const char* sigInvalid;
  // For a journal in which no signature was seen; sigInvalid is for one that was seen and failed.
  const char* sigNone;
  const char* crossOk;
  const char* crossFailed;
  const char* genuine;
  const char* notTrustworthy;
  const char* missing;
  // The second line of the verdict cell, below the bold word of missing.
  const char* missingText;
  const char* reconciliation;
  const char* recMissing;
  const char* recDuplicates;
  const char* recWithoutRecord;
  const char* recForeign;
  const char* recGaps;
  const char* recTwice;
  // Stands for any empty list, in the title block as well as in the reconciliation.
  const char* none;
  const char* details;
  // A full sentence, as it stands alone as a paragraph in place of the detail tables.
  const char* noDetails;
  const char* problems;
  const char* reason;
  const char* lastValid;
  const char* changedDocument;  // number, line
  const char* expectedDigest;
  const char* computedDigest;
  const char* signedAt;
  const char* detail;
  const char* note;
  const char* annex;
  const char* file;
  const char* unreadable;
  // This label, date and signature each get a colon and a line of underscores to write on.
  const char* performedBy;
  const char* date;
  const char* signature;
  // A visit to the printer (-p).
  const char* cellsRead;
  // Its row appears only for a rate above 0, with baud after the number.
  const char* lineRate;
  const char* baud;
  const char* fetched;
  const char* held;
  // Labels the title block's list of files, while the next member is the verdict on a single
  // journal.
  const char* notFetchedRow;
  const char* notFetched;  // the verdict
};

// The strings fill the members of Labels by position. A new member needs its string at the same
// place in both tables: one left out shifts all later labels, and the last member becomes null
// without a compiler error. The legacy text is two adjacent literals that join into one string, so
// no comma may come between them.
constexpr Labels kSlovak = {
    "sk",
    "Správa o overení kontrolných záznamov fiskálnej tlačiarne",
    "DKP tlačiarne",
    "Vlastník",
    "(vo fiskálnej pamäti nie je)",
    "DIČ",
    "Odtlačok kľúča",
    "Algoritmy",
    "podpisy",
    "žiadny podpis",
    "prijaté ako staršia kryptografia len pre kľúč tejto fiskálnej pamäte; dôveru zakladá "
    "balík kľúča vo fiskálnej pamäti a kontrolné kódy podpisov v denných uzávierkach",
    "Nástroj",
    "Druhý názor",
    "súhlasí pri každom podpise",
    "NESÚHLASÍ pri",
    "Čas auditu",
    "Denné uzávierky",
    "Kontrolné záznamy",
    "Výrok",
    "Denné uzávierky a kontrolné záznamy",
    "Z",
    "Dátum",
    "Súbor",
    "Reťazec",
    "Podpis",
    "Krížová kontrola",
    "Výsledok",
    "v poriadku",
    "porušený",
    "platný",
    "neplatný",
    "chýba",
    "zhoda",
    "nezhoda",
    "PRAVÝ",
    "NEDÔVERYHODNÝ",
    "CHÝBA",
    "kontrolný záznam chýba",
    "Zosúladenie",
    "chýbajúce kontrolné záznamy",
    "viacnásobné kontrolné záznamy",
    "kontrolné záznamy bez dennej uzávierky",
    "kontrolné záznamy inej tlačiarne",
    "medzery v číslovaní denných uzávierok",
    "denné uzávierky zapísané dvakrát",
    "žiadne",
    "Podrobnosti nedôveryhodných kontrolných záznamov",
    "Každý kontrolný záznam je pravý.",
    "Problémy",
    "Dôvod",
    "Posledný platný riadok",
    "Zmenený doklad: č. %ld, od riadku %ld",
    "Kontrolný súčet reťazca v súbore",
    "Vypočítaný kontrolný súčet reťazca",
    "Podpísaný",
    "Podrobnosti",
    "Poznámka",
    "Príloha: vstupné súbory a ich SHA-256",
    "Súbor",
    "nečitateľný",
    "Audit vykonal",
    "Dátum",
    "Podpis",
    "Prečítaná fiskálna pamäť",
    "Rýchlosť linky",
    "Bd",
    "Stiahnuté kontrolné záznamy",
    "Kontrolné záznamy z predchádzajúcej návštevy",
    "Nestiahnuté kontrolné záznamy",
    "NESTIAHNUTÝ",
};

// Must keep the order of kSlovak string for string, since the builders read the same member
// whichever table was chosen.
constexpr Labels kEnglish = {
    "en",
    "Audit of the control records of a fiscal printer",
    "Printer DKP",
    "Owner",
    "(none in the fiscal memory)",
    "Tax ID",
    "Key fingerprint",
    "Algorithms",
    "signatures",
    "no signature seen",
    "accepted as legacy cryptography for this fiscal memory's key only; the key package in "
    "the fiscal memory and the signature checksums of the Z records anchor the trust",
    "Tool",
    "Second opinion",
    "agrees on every signature",
    "DISAGREES on",
    "Time of the audit",
    "Z records",
    "Journals",
    "Statement",
    "Z records and journals",
    "Z",
    "Date",
    "File",
    "Chain",
    "Signature",
    "Cross-check",
    "Verdict",
    "valid",
    "broken",
    "valid",
    "invalid",
    "none",
    "agrees",
    "differs",
    "GENUINE",
    "NOT TRUSTWORTHY",
    "MISSING",
    "journal missing",
    "Reconciliation",
    "missing journals",
    "duplicate journals",
    "journals without a Z record",
    "journals of another printer",
    "gaps in the Z records",
    "Z records held twice",
    "none",
    "Untrustworthy journals in detail",
    "Every journal is genuine.",
    "Problems",
    "Reason",
    "Last valid line",
    "Changed document: no. %ld, from line %ld",
    "Chain digest in the file",
    "Chain digest computed",
    "Signed at",
    "Detail",
    "Note",
    "Annex: input files and their SHA-256",
    "File",
    "unreadable",
    "Audited by",
    "Date",
    "Signature",
    "Fiscal memory read",
    "Line rate",
    "baud",
    "Journals fetched",
    "Held from an earlier visit",
    "Journals not fetched",
    "NOT FETCHED",
};

}  // namespace audit
