// The printer's OpenPGP public key, kept in pieces in cells 4080 ... 4087 of the
// fiscal memory: assembly, fingerprint, and the armored export that gpg imports.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

inline constexpr size_t KEY_PACKAGE_SIZE = 1024;

enum keyFormat_t { KF_NONE = 0, KF_ARMORED = 1, KF_KEYID = 2 };

// Appends the pieces of the key package area to keyPackage (KEY_PACKAGE_SIZE bytes)
// and sets *packageLen. Returns 0, or 1 with a message in msg when the area is
// missing or a piece is damaged.
int assembleKey(FILE* fp, unsigned char* keyPackage, size_t* packageLen, char* msg, size_t msgSize);

inline constexpr size_t KEY_FINGERPRINT_SIZE = 20;

// The version 4 fingerprint of the package's key: SHA-1 of the key packet with its three
// header bytes. Returns 0, or 1 when the package cannot hold the key packet.
int keyFingerprint(const unsigned char* keyPackage, size_t len,
                   unsigned char fingerprint[KEY_FINGERPRINT_SIZE]);

// The user ID packet that follows the key packet: true with its text in *uid, false when
// none fits inside the package.
bool keyUserId(const unsigned char* keyPackage, size_t len, std::string_view* uid);

// Format KF_ARMORED prints the "Created:", "UID:" and "Key:" lines and the armored
// block; KF_KEYID the "KEYID:" line; anything else prints nothing. Returns 0, or 1
// after printing one line that names the damage of the package.
int dumpkey(FILE* fp, int format, FILE* out);

// The armored public key block for len bytes of keyPackage.
void printKey(const unsigned char* keyPackage, size_t len, FILE* out);
