#pragma once
// MD5 digests (RFC 1321) and their text form through a 16-character alphabet.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trovisk {

struct TMD5Context {
  uint32_t State[4];
  uint32_t Count[2];  // bits processed, low half first
  uint8_t Buffer[64];
};

using TMD5Digest = std::array<uint8_t, 16>;

// Raised for an alphabet of another length than 16 characters.
class EMD5Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

void MD5Begin(TMD5Context& Context);
void MD5Add(TMD5Context& Context, const void* Bytes, size_t Length);
// Writes the digest and wipes the whole context.
void MD5End(TMD5Context& Context, TMD5Digest& Digest);

TMD5Digest MD5OfText(std::string_view Text);

// The unit-wide alphabet used when no alphabet is passed ("0123456789abcdef" at start).
std::string GetDigestAlphabet();
void SetDigestAlphabet(const std::string& Alphabet);

// Alphabet empty: the unit-wide one. A given alphabet is used for this call
// only and never touches the unit-wide table, so concurrent callers cannot
// see each other's alphabet.
std::string DigestToText(const TMD5Digest& Digest, const std::string& Alphabet = {});
std::string MD5Text(std::string_view Text, const std::string& Alphabet = {});

}  // namespace trovisk
