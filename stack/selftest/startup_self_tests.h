// The start-up software integrity self-test: every installed package lists
// its files in a start-up manifest and carries one signature per file; each
// file that applies to this board model is mapped read-only and checked
// against its signature with the public key of the corporate certificate.
// The first missing, unknown, unparsable or wrong piece fails the test and
// leaves one text in the state's error.
//
// Files, all below /pkg (board paths, placed under the simulated root by
// SysPath): pkgList (whitespace-separated package names), and per package
// <name>/startup_manifest.xml and <name>/startup.signatures.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "crypto/key_record.h"
#include "foundation/core/string.h"

class Writable;

namespace Morvane {

class TreeOptions;

inline constexpr const char kStartupPackageDir[] = "/pkg";
inline constexpr const char kPackageListName[] = "pkgList";
inline constexpr const char kStartupManifestName[] = "startup_manifest.xml";
inline constexpr const char kStartupSignaturesName[] = "startup.signatures";
inline constexpr const char kBoardModelNumberPath[] = "/proc/board_info/model_number";

// (ours) The package list named no package, so nothing would be checked.
inline constexpr const char kNoManifestLoaded[] = "no startup manifest listed in %s";

struct ManifestEntry {
    string m_path;          // as the manifest writes it
    bool m_signed = false;  // a signature block has named the path
    SignatureRecord m_signature;
    std::vector<int> m_boards;  // the models the file applies to; empty: every model
};

struct StartupSelfTestState {
    string m_error;  // the first failure; empty while all is well
    // By path, in ascending byte order.
    std::map<std::string, ManifestEntry> m_entries;
};

// True when every check passed; otherwise the error says why. A given writer
// becomes the progress writer for this and later runs.
bool RunStartupSelfTests(StartupSelfTestState* state, Writable* writer);

// The steps, each false with the error set (an unopenable package list sets
// none), for the tests and the fuzz targets.
bool LoadStartupManifests(StartupSelfTestState* state, const char* directory);
bool ParseStartupManifest(StartupSelfTestState* state, const char* path);
// The manifest's elements once parsed; path names the manifest.
bool ParseStartupManifestTree(StartupSelfTestState* state, const char* path,
                              const TreeOptions& tree);
bool LoadStartupSignatures(StartupSelfTestState* state, const char* path);
bool ParseStartupSignatures(StartupSelfTestState* state, const char* buffer, size_t length);
bool VerifyStartupFiles(StartupSelfTestState* state);
// The board's model number into *model.
bool ReadBoardModelNumber(StartupSelfTestState* state, int* model);

// The numbering of the manifest entries printed so far, back to 0.
void ResetStartupManifestCounterForTest();

// Where the self-test finds the corporate certificate: by default the global
// corporate certificate checker, which holds the built-in one; tests set a
// source of their own. reload reloads the checker from its built-in
// certificate; certificate returns a new reference to the checker's
// certificate (the caller frees it) or null. An empty source puts back the
// global checker.
struct CorporateCertSource {
    void (*reload)() = nullptr;
    X509* (*certificate)() = nullptr;
};
void SetCorporateCertSource(const CorporateCertSource& source);

// A new reference to the certificate the self-test checks signers against,
// or null. Only under a simulated root (MORVANE_SYSROOT set) does a PEM
// certificate in the root's kSimCorporateCertPath (platform/sim) take the
// place of the checker's; it is read when the test reloads the checker.
X509* CopyCorporateCertificate();
void ReloadCorporateCertificate();

}  // namespace Morvane
