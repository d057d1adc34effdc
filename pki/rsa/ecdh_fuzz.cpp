// Arbitrary bytes as the peer's P-256 point: what loads re-encodes to a
// 33-byte compressed point that loads again to itself, and the agreement
// over it never crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pki/rsa/ecdh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Morvane::ECDH* own = [] {
        auto* made = new Morvane::ECDH;
        Morvane::string error;
        if (!made->GenerateKey(&error)) abort();
        return made;
    }();
    EncryptionKey point;
    if (!point.SetBytes(data, static_cast<uint32_t>(size))) return 0;
    Morvane::ECkey peer;
    Morvane::string error;
    if (!peer.LoadPublicFromCompressed(point, &error)) return 0;
    const EncryptionKey& compressed = peer.GetCompressedPublicKey();
    if (compressed.GetLength() != 33 ||
        (compressed.GetData()[0] != 2 && compressed.GetData()[0] != 3))
        abort();
    Morvane::ECkey again;
    if (!again.LoadPublicFromCompressed(compressed, &error) ||
        !again.GetCompressedPublicKey().Equals(compressed)) {
        abort();
    }
    if (!own->SetPeerFromCompressedKey(point, &error) || !own->ComputeSharedSecret(&error) ||
        own->GetSharedSecret().GetLength() != 32) {
        abort();
    }
    return 0;
}
