// The traditional DES-based crypt(3) password hash: a two-character salt and
// the first eight characters of the key give a 13-character result.
#pragma once

namespace carvel {

// The crypt alphabet; a character's value is its position.
inline constexpr char kCryptAlphabet[] =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Hashes key with the salt taken from the first two characters of setting
// (anything after them is ignored, so a stored hash serves as setting). A
// missing salt character becomes '.'; one outside the alphabet is copied into
// the result and counts as 0. Returns the 13 characters in a buffer of the
// calling thread that the next call overwrites; null when key or setting is null.
const char* crypt_password(const char* key, const char* setting);

}  // namespace carvel
