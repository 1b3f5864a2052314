/* The password functions exported by libcarvel as plain C symbols: a
   crypt-style hash (13 characters) and a "{SHA}"-style hash (base64 SHA-1). */
#pragma once

#include "support/export.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The crypt-style hash of password under a salt derived from the current
   second. The text lives in a buffer of the calling thread that stays valid
   until its next pw_enc or pw_cmp; the caller does not free it. Null when
   password is null. */
CARVEL_EXPORT const char* pw_enc(const char* password);

/* 0 when stored equals the crypt-style hash of password under stored's salt;
   otherwise -1 or 1, the sign of the first differing byte (unsigned, the
   terminating NUL included) of stored against the computed hash. 1 when
   password or stored is null. */
CARVEL_EXPORT int pw_cmp(const char* password, const char* stored);

/* "{SHA}" followed by the base64 SHA-1 digest of password (33 characters), in
   a heap block the caller releases with free(). Null when password is null or
   empty, or when the allocation fails. */
CARVEL_EXPORT char* https_sha1_pw_enc(const char* password);

/* stored is the base64 digest text without "{SHA}". 0 when it holds the digest
   of password; 1 when stored is null or longer than 29 characters, password is
   null or empty, or stored does not decode to exactly 20 bytes; otherwise -1
   or 1, the sign of the first differing byte of the computed digest against
   the stored one. */
CARVEL_EXPORT int https_sha1_pw_cmp(const char* password, const char* stored);

/* The base64 coder of the digests; internal to the library, not exported. */

/* Standard base64 ('=' padding, no line breaks) of length bytes into text,
   NUL-terminated. Returns the number of characters written without the NUL,
   or -1 when an argument is null or capacity is too small. */
int base64_encode_digest(const unsigned char* data, size_t length, char* text, size_t capacity);

/* Decodes text in groups of four characters into bytes and returns how many
   it wrote. A '=' in the third or fourth place of a group ends the decoding.
   -1 when an argument is null, a group holds a character that is neither
   '=' nor of the alphabet or is cut short by the end of the text, a '='
   stands first or second in a group, or the bytes would not fit into
   capacity. */
int base64_decode_digest(const char* text, unsigned char* bytes, size_t capacity);

#ifdef __cplusplus
}
#endif
